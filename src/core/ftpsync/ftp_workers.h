#pragma once
// FTP worker threads. Each worker counts itself in FtpWorkerCount, posts its start code at once, copies
// its start record (the starter waits only for that), then holds the job lock for its whole run, so runs
// of both programs go one at a time.
#include "ftpsync/ftp_params.h"

// Running FTP workers of both kinds in this process.
int FtpWorkerCount();

// Starts a tree-run worker; 0 once it has copied the record, -1 when no thread could be made
// (then nothing is posted).
int StartFtpSync(const FtpTreeRunParams& param);
// Starts a file-list worker; true once it has copied the record.
bool StartFtpTransfer(const FtpFileListRunParams& param);

// The body of a tree-run worker (on the worker thread): connect (code 1 on failure) and one SyncTree.
// Returns the SyncTree result, or -1 when connecting failed.
int RunFtpSync(const FtpTreeRunParams& param);

// Waits until every worker thread started here has ended (its lock released, its last event posted).
// False when timeoutMs (negative: no limit) ran out first.
bool waitForFtpWorkers(int timeoutMs = -1);
