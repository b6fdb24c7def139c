#pragma once
// Collects what the process writes to standard error (file descriptor 2)
// while alive, from any thread or library: a runtime's default log handler
// among them.

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace pstest {

class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile())
    {
        if (file_ == nullptr) throw std::runtime_error("No temporary file for standard error");
        std::fflush(stderr);
        saved_ = ::dup(2);
        if (saved_ < 0 || ::dup2(::fileno(file_), 2) < 0) {
            std::fclose(file_);
            throw std::runtime_error("Standard error cannot be redirected");
        }
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written; standard error is given back first.
    std::string text()
    {
        restore();
        std::string out;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) out.append(buffer, n);
        return out;
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_;
    int saved_ = -1;
};

}  // namespace pstest
