#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A folder under $TMPDIR (or /tmp) that is removed with everything in it.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// Writes `bytes` pseudo-random bytes (same seed, same file) in pieces of 1 MiB.
void WriteRandomFile(const std::string& path, int64_t bytes);

double NowSeconds();
// The fastest of several runs: on a shared machine the least disturbed one.
double Best(const std::vector<double>& values);
// The middle of several runs: what a user would usually see.
double MedianOf(std::vector<double> values);
// "1.23 GB/s" (decimal units, as network rates are quoted).
std::string FormatRate(double bytes, double seconds);
std::string FormatMiB(double bytes);

struct ProcessResult {
    int nExitCode = -1;  // -1: did not exit normally
    double dSeconds = 0; // from spawn to exit
    long nMaxRssKiB = 0;
    std::string strOutput; // standard output
};
// Runs a program (looked up on PATH) and waits for it; throws when it cannot start.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// The curl command the upload benchmarks compare against: one HTTP/1.0 form upload.
std::vector<std::string> CurlFormUpload(const std::string& file, const std::string& url);
