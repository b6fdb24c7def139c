#pragma once
// What a service command can learn, while it runs, of the request it serves:
// the current server context of the serving thread.

#include <memory>

namespace tarn {
namespace mox {

class Mox;

namespace rr {

class ServerContextBase {
public:
    virtual ~ServerContextBase();
    // The middleware instance that serves the request.
    virtual std::shared_ptr<Mox> getMox() const = 0;
};

// T is the commands' result type.
template <typename T>
class ServerContext : public virtual ServerContextBase {
public:
    ~ServerContext() override = default;
    // Allows further (intermediate) replies to the request; a request that
    // does not allow them throws tarn::mox::IllegalStateException.
    virtual void createAmi() = 0;
};

// Owner of each thread's current server context.
class ServerContextProvider {
public:
    // Makes `context` the calling thread's current one; the one before is
    // destroyed. An empty pointer leaves the thread without a context.
    template <typename T>
    static void setInstance(std::unique_ptr<ServerContext<T>> context)
    {
        instance = std::move(context);
    }

    // The calling thread's current context, null when there is none.
    static ServerContextBase* getInstance() { return instance.get(); }

private:
    static thread_local std::unique_ptr<ServerContextBase> instance;
};

}  // namespace rr
}  // namespace mox
}  // namespace tarn
