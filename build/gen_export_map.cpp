// Prints the linker version script of one driver from the driver's call list:
//   gen_export_map n   the ANSI build (narrow names)
//   gen_export_map w   the Unicode build (wide names where a call has them)
// The committed ifxdrv.map and ifxdrvw.map are this program's output; a test compares them.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 2 || (strcmp(argv[1], "n") != 0 && strcmp(argv[1], "w") != 0)) {
        fprintf(stderr, "usage: %s n|w\n", argv[0]);
        return 2;
    }
    const bool wide = argv[1][0] == 'w';
    printf("IFXDRV_3.5 {\n  global:\n");
#define IFX_ENTRY(fn, has_wide) printf("    SQL%s%s;\n", #fn, (wide && (has_wide)) ? "W" : "");
#define IFX_EXPORT(sym) printf("    %s;\n", #sym);
#include "odbc/core/call_list.h"
    printf("  local: *;\n};\n");
    return 0;
}
