#pragma once
// The face of the downloader without a window (--batch): the status line and
// the stars each line wrote go to the standard output, failures and notes to
// the standard error stream.
// The program still registers the title "Stars downloader", so that orvela's
// wait and WM_STOP_DOWNLOAD work as with the dialog.
#include "downloader/RubifexDlg.h"

namespace downloader {

class BatchFace final : public DownloaderFace {
public:
    void ShowStatus(const std::string& text) override;
    void ReportFailure(const std::string& text) override;
    void Note(const std::string& text) override;
    void Served(const std::string& text) override;
};

// Loads the request list and ticks the engine every 100 ms until it ends, a
// WM_STOP_DOWNLOAD arrives or SIGTERM or SIGINT; returns the exit code.
int RunBatch(CRubifexDlg& engine);

} // namespace downloader
