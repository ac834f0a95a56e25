// The process-wide connect lock. It serialises every connect (connection strings, data-source
// settings, the login prompt, opening the agent connection) and the two data-source reads that
// the cursor library answers for binding a bookmark column and for a scroll fetch. It is taken
// inside a connection's call lock and nests on the thread that holds it.
#pragma once

void ConnectLockEnter();
void ConnectLockLeave();

class ConnectLockGuard {
 public:
  ConnectLockGuard() { ConnectLockEnter(); }
  ~ConnectLockGuard() { ConnectLockLeave(); }
  ConnectLockGuard(const ConnectLockGuard &) = delete;
  ConnectLockGuard &operator=(const ConnectLockGuard &) = delete;
};
