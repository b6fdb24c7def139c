#pragma once
// A native exception that a Python exception stands for. A Python exception
// class that has the attribute `_cpp_exception_factory` makes one from its
// arguments; a Python-implemented service that raises it fails its command
// with that native exception instead of an unhandled error.

#include <memory>
#include <utility>

#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {
namespace bindings {

class MoxPythonExceptionObject {
public:
    // Throws the native exception, so that a future that captures it
    // rethrows the same kind.
    [[noreturn]] virtual void throwNative() const = 0;
    virtual ~MoxPythonExceptionObject();
};

// What `_cpp_exception_factory` returns: the sole owner of the object.
class MoxPythonExceptionObjectPtr {
public:
    explicit MoxPythonExceptionObjectPtr(std::unique_ptr<MoxPythonExceptionObject> object) : object_(std::move(object))
    {
    }
    MoxPythonExceptionObjectPtr(MoxPythonExceptionObjectPtr&&) noexcept = default;
    MoxPythonExceptionObjectPtr& operator=(MoxPythonExceptionObjectPtr&&) noexcept = default;

    const MoxPythonExceptionObject* get() const { return object_.get(); }

private:
    std::unique_ptr<MoxPythonExceptionObject> object_;
};

// The object of a native exception E, thrown as a copy of `exception`.
template <typename E>
class NativeExceptionObject : public MoxPythonExceptionObject {
public:
    explicit NativeExceptionObject(E exception) : exception_(std::move(exception)) {}
    [[noreturn]] void throwNative() const override { throw_exception(exception_); }

private:
    E exception_;
};

template <typename E>
MoxPythonExceptionObjectPtr makeExceptionObject(E exception)
{
    return MoxPythonExceptionObjectPtr(std::make_unique<NativeExceptionObject<E>>(std::move(exception)));
}

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
