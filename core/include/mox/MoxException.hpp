#pragma once
// Exception kinds thrown throughout the bindings. Each kind is caught by its type;
// the message is the text that the system defines for the failure.

#include <stdexcept>
#include <string>

#include <boost/throw_exception.hpp>

namespace tarn {
namespace mox {

class MoxException : public std::runtime_error {
public:
    explicit MoxException(const std::string& message);
    ~MoxException() override;
};

// Use before initialisation or after close.
class IllegalStateException : public MoxException {
public:
    using MoxException::MoxException;
    ~IllegalStateException() override;
};

class TimeoutException : public MoxException {
public:
    using MoxException::MoxException;
    ~TimeoutException() override;
};

class HashMismatchException : public MoxException {
public:
    using MoxException::MoxException;
    ~HashMismatchException() override;
};

class DataEntityNullException : public MoxException {
public:
    using MoxException::MoxException;
    ~DataEntityNullException() override;
};

class UnhandledRemoteException : public MoxException {
public:
    using MoxException::MoxException;
    ~UnhandledRemoteException() override;
};

// Throws a copy of `e` wrapped so that a Boost future which captures it rethrows
// the same dynamic kind to whoever waits on it. The recorded location is this
// function's.
template <typename E>
[[noreturn]] void throw_exception(const E& e)
{
    boost::throw_exception(e, BOOST_CURRENT_LOCATION);
}

}  // namespace mox
}  // namespace tarn
