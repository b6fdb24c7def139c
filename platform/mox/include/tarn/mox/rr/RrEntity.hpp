#pragma once
// Bases of request/reply services and of their clients.

#include <functional>
#include <memory>

#include "tarn/mox/future.hpp"

namespace tarn {
namespace mox {

class Mox;

namespace rr {

class RrEntity {
public:
    virtual ~RrEntity();
};

// Keeps a connection listener registered; resetting or destroying it unregisters.
class ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> unregister);
    // Takes the removal over: a moved-from std::function need not be empty,
    // and a source that still held it would remove the listener when it goes.
    ListenerRegistration(ListenerRegistration&& other) noexcept;
    ListenerRegistration& operator=(ListenerRegistration&& other) noexcept;
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;
    ~ListenerRegistration();

    void unregister();

private:
    std::function<void()> unregister_;
};

class ClientRrEntity : public virtual RrEntity {
public:
    ~ClientRrEntity() override;
    virtual std::shared_ptr<tarn::mox::Mox> getMox() const = 0;
    virtual void close() = 0;
    virtual tarn::mox::future<void> asyncConnect() = 0;
    virtual ListenerRegistration registerConnectionListener(std::function<void(bool)> listener) = 0;
};

}  // namespace rr
}  // namespace mox
}  // namespace tarn
