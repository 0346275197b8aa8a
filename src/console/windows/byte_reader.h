// Bytes from a pipe or a file with a time limit.  Windows cannot wait on an
// anonymous pipe (and wine's PeekNamedPipe fails on a Unix pipe), so a thread
// of its own makes the blocking reads and hands the bytes over.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace ahn::console::windows {

class ByteReader {
public:
    explicit ByteReader(HANDLE input);
    // The thread may be blocked in a read that never returns (a pipe that
    // stays open): it is left to end with the process.
    ~ByteReader() = default;
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    enum class Result { Data, Timeout, End };
    // Waits up to timeout_ms (-1: without limit) and appends what came.
    Result read(std::string& into, int timeout_ms);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ahn::console::windows
