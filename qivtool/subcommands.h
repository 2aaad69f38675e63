#pragma once
// The subcommands. Each gives the exit status: 0 when the answer is yes (the image is whole, the
// output was written, the drive matches), 1 otherwise or on a failure, which it reports on
// standard error.

int RunInfo(const char* imageName);
int RunVerify(const char* imageName);
int RunExtract(const char* imageName, const char* rawName, bool force);
int RunPack(const char* rawName, const char* imageName);
int RunCompare(const char* imageName, const char* driveName);
