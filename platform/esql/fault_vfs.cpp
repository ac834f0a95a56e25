// The SQLite file layer of the server's databases: SQLite's own, with the storage faults that
// the control switches ask for (a full disk, read-only database files, failing reads and
// writes), so that tests meet SQLite's real answers to them without needing a real full disk.
#include <cerrno>
#include <mutex>

#include "engine.h"

namespace ifx::esql {

namespace {

// A file of ours: the methods below, then SQLite's own file record right after it.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_vfs *sqlite_vfs = nullptr;
sqlite3_vfs our_vfs;

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<FaultFile *>(f)->real; }
const sqlite3_io_methods &io(sqlite3_file *f) { return *real(f)->pMethods; }

int f_close(sqlite3_file *f) { return io(f).xClose(real(f)); }

int f_read(sqlite3_file *f, void *buf, int n, sqlite3_int64 off) {
    if (control_switch(ESQLCTL_SW_IO_ERROR)) {
        errno = EIO;
        return SQLITE_IOERR_READ;
    }
    return io(f).xRead(real(f), buf, n, off);
}

int f_write(sqlite3_file *f, const void *buf, int n, sqlite3_int64 off) {
    if (control_switch(ESQLCTL_SW_IO_ERROR)) {
        errno = EIO;
        return SQLITE_IOERR_WRITE;
    }
    if (control_switch(ESQLCTL_SW_DISK_FULL)) {
        errno = ENOSPC;
        return SQLITE_FULL;
    }
    return io(f).xWrite(real(f), buf, n, off);
}

int f_truncate(sqlite3_file *f, sqlite3_int64 size) { return io(f).xTruncate(real(f), size); }
int f_sync(sqlite3_file *f, int flags) { return io(f).xSync(real(f), flags); }
int f_size(sqlite3_file *f, sqlite3_int64 *size) { return io(f).xFileSize(real(f), size); }
int f_lock(sqlite3_file *f, int level) { return io(f).xLock(real(f), level); }
int f_unlock(sqlite3_file *f, int level) { return io(f).xUnlock(real(f), level); }
int f_reserved(sqlite3_file *f, int *out) { return io(f).xCheckReservedLock(real(f), out); }
int f_control(sqlite3_file *f, int op, void *arg) { return io(f).xFileControl(real(f), op, arg); }
int f_sector(sqlite3_file *f) { return io(f).xSectorSize(real(f)); }
int f_device(sqlite3_file *f) { return io(f).xDeviceCharacteristics(real(f)); }

int f_shm_map(sqlite3_file *f, int page, int size, int extend, void volatile **p) {
    return io(f).iVersion >= 2 ? io(f).xShmMap(real(f), page, size, extend, p) : SQLITE_IOERR_SHMMAP;
}
int f_shm_lock(sqlite3_file *f, int offset, int n, int flags) {
    return io(f).iVersion >= 2 ? io(f).xShmLock(real(f), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void f_shm_barrier(sqlite3_file *f) {
    if (io(f).iVersion >= 2)
        io(f).xShmBarrier(real(f));
}
int f_shm_unmap(sqlite3_file *f, int del) { return io(f).iVersion >= 2 ? io(f).xShmUnmap(real(f), del) : SQLITE_OK; }
int f_fetch(sqlite3_file *f, sqlite3_int64 off, int n, void **p) {
    *p = nullptr;
    return io(f).iVersion >= 3 ? io(f).xFetch(real(f), off, n, p) : SQLITE_OK;
}
int f_unfetch(sqlite3_file *f, sqlite3_int64 off, void *p) {
    return io(f).iVersion >= 3 ? io(f).xUnfetch(real(f), off, p) : SQLITE_OK;
}

const sqlite3_io_methods methods = {3,        f_close,   f_read,        f_write,       f_truncate, f_sync,
                                    f_size,   f_lock,    f_unlock,      f_reserved,    f_control,  f_sector,
                                    f_device, f_shm_map, f_shm_lock,    f_shm_barrier, f_shm_unmap, f_fetch,
                                    f_unfetch};

int v_open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *out_flags) {
    auto *ff = reinterpret_cast<FaultFile *>(f);
    ff->real = reinterpret_cast<sqlite3_file *>(ff + 1);
    // a database file the process may not write: SQLite opens it for reading, as it does
    // when write permission is missing
    if ((flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READWRITE) && control_switch(ESQLCTL_SW_READ_ONLY))
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    int rc = sqlite_vfs->xOpen(sqlite_vfs, name, ff->real, flags, out_flags);
    f->pMethods = ff->real->pMethods ? &methods : nullptr;
    return rc;
}

} // namespace

const char *fault_vfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite_vfs = sqlite3_vfs_find(nullptr);
        our_vfs = *sqlite_vfs;  // every other call goes straight to SQLite's own layer
        our_vfs.zName = "ifxembed";
        our_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + sqlite_vfs->szOsFile;
        our_vfs.pNext = nullptr;
        our_vfs.xOpen = v_open;
        sqlite3_vfs_register(&our_vfs, 0);
    });
    return our_vfs.zName;
}

} // namespace ifx::esql
