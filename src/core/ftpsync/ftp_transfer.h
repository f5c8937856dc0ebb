#pragma once
// The file-list run: each file of the list goes into one target folder; a name that already exists
// there is settled by the run's policy, or by asking per file.
#include "ftpsync/ftp_params.h"

// The body of a file-list worker (on the worker thread). Ends with code 4 (Mode) when every file went
// over, else with 504 (Mode). A failed file is posted as 501 (its path as given) and ends the run.
void RunFtpTransfer(const FtpFileListRunParams& param);
