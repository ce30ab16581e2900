// What a run could not bring up to date: each such entry with its reason, and the status line
// that names them at the end of the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vestrel {

// Receives one line per event worth a look afterwards (the front end routes it to its log).
// Called on the worker thread.
using LogSink = std::function<void(const std::string&)>;

// Hands line to sink when there is one. The log is for whoever debugs: a sink that fails is
// passed over, and nothing that logs depends on it.
void LogLine(const LogSink& sink, const std::string& line) noexcept;

struct FailedEntry {
    std::string path;    // the list's own spelling, folders joined by backslashes
    std::string reason;  // why, for the log
};

// "1 file could not be updated: system\l2.exe", or for several "3 files could not be
// updated: a.txt, b\c.dat, d.ini", with ", ..." after the third name.
std::string FailureStatusText(const std::vector<FailedEntry>& failed);

// The log line for one failed entry: "could not update system\l2.exe: <reason>".
std::string FailureLogLine(const FailedEntry& entry);

}  // namespace vestrel
