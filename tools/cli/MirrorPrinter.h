#pragma once

#include "ops/sync/SiteMirror.h"

class CConsole;
class CMirrorRecord;

// What mirror and get say of each file: a line on stdout, failures on stderr.
class CMirrorPrinter : public IMirrorObserver {
public:
    CMirrorPrinter(CConsole& console, bool bDryRun) : m_console(console), m_bDryRun(bDryRun) {}
    void FileMirrored(const std::string& relative, MirrorStep step) override;
    void FileClashed(const std::string& relative, const std::string& kept) override;
    void FileFailed(const std::string& relative, const std::string& why) override;

private:
    CConsole& m_console;
    bool m_bDryRun;
};

// Why a run stopped before its end, when no file's failure said so, and what
// became of the record during it (`recordMessage`: its message before the run).
void TellMirrorTrouble(CConsole& console, const MirrorOutcome& outcome, const CMirrorRecord& record,
                       const std::string& recordMessage);

// The end of a run of mirror or get: its trouble, the files kept as they were
// (`keptAdvice`, with %1 for their number), the summary line (`summary`, with
// the four counts and `incomplete` when not every folder was read), and the
// exit status. The texts are the catalog's keys, untranslated.
int EndMirrorCommand(CConsole& console, int nReportedErrors, const MirrorOutcome& outcome,
                     const CMirrorRecord& record, const std::string& recordMessage,
                     const char* keptAdvice, const char* summary, const char* incomplete);
