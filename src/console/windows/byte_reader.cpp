// The reading thread behind ByteReader, and the hand-over of its bytes.

#include "console/windows/byte_reader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ahn::console::windows {

struct ByteReader::Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::string bytes;   // read and not yet taken
    bool ended = false;  // end of file, or a read failed: nothing more comes
};

ByteReader::ByteReader(HANDLE input) : shared_(std::make_shared<Shared>()) {
    // The thread holds the shared state, so it outlives this object.
    std::thread([input, shared = shared_] {
        for (;;) {
            char buffer[4096];
            DWORD got = 0;
            const bool ok = ReadFile(input, buffer, sizeof buffer, &got, nullptr) != FALSE;
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!ok || got == 0) {
                shared->ended = true;
                shared->arrived.notify_all();
                return;
            }
            shared->bytes.append(buffer, got);
            shared->arrived.notify_all();
        }
    }).detach();
}

ByteReader::Result ByteReader::read(std::string& into, int timeout_ms) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    auto ready = [this] { return !shared_->bytes.empty() || shared_->ended; };
    if (timeout_ms < 0) {
        shared_->arrived.wait(lock, ready);
    } else if (!shared_->arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return Result::Timeout;
    }
    if (shared_->bytes.empty()) return Result::End;
    into += shared_->bytes;
    shared_->bytes.clear();
    return Result::Data;
}

}  // namespace ahn::console::windows
