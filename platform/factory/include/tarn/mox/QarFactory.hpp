#pragma once
// The middleware's factory: one shared middleware instance per flavour, chosen
// by the scheme of a URI, and publish/subscribe objects of a type made by that
// instance through the type's registered names.

#include <memory>

#include "tarn/mox/Mox.hpp"
#include "tarn/mox/MoxTypeTraits.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/ps/MrvSubscriber.hpp"
#include "tarn/mox/ps/Publisher.hpp"
#include "tarn/mox/ps/Subscriber.hpp"
#include "tarn/mox/rr/qos/QoS.hpp"

namespace tarn {
namespace mox {

class QarFactory {
public:
    // The instance serving the URI's flavour: "dds" for dds.ps://..., "wql" for
    // wql://...; created on first use and shared by every factory. Throws
    // tarn::mox::MoxException for another scheme.
    std::shared_ptr<Mox> getMox(const Uri& uri);

    template <typename T>
    std::unique_ptr<ps::Publisher<T>> getPublisher(const Uri& uri, const Mox::QoSList& qos,
                                                   const Mox::Properties& properties)
    {
        auto mox = getMox(uri);
        return own<ps::Publisher<T>>(mox->createPublisher(MoxTypeTraits<T, true>::libraryName,
                                                          MoxTypeTraits<T, true>::name, uri, qos,
                                                          mergeProperties(mox->getDefaultProperties(), properties)));
    }

    template <typename T>
    std::unique_ptr<ps::Subscriber<T>> getSubscriber(const Uri& uri, const Mox::QoSList& qos,
                                                     const Mox::Properties& properties)
    {
        auto mox = getMox(uri);
        return own<ps::Subscriber<T>>(mox->createSubscriber(MoxTypeTraits<T, true>::libraryName,
                                                            MoxTypeTraits<T, true>::name, uri, qos,
                                                            mergeProperties(mox->getDefaultProperties(), properties)));
    }

    template <typename T>
    std::unique_ptr<ps::MrvSubscriber<T>> getMrvSubscriber(const Uri& uri, const Mox::QoSList& qos,
                                                           const Mox::Properties& properties)
    {
        auto mox = getMox(uri);
        return own<ps::MrvSubscriber<T>>(
            mox->createMrvSubscriber(MoxTypeTraits<T, true>::libraryName, MoxTypeTraits<T, true>::name, uri, qos,
                                     mergeProperties(mox->getDefaultProperties(), properties)));
    }

    // A request/reply client of the client interface C (brelif::PsCmdsSync,
    // ...), made by the instance serving the URI; null when that instance
    // makes no request/reply clients.
    template <typename C>
    std::unique_ptr<C> getClient(const Uri& uri, const rr::qos::QoSList& qos, const Mox::Properties& properties)
    {
        auto mox = getMox(uri);
        return own<C>(mox->createClient(MoxTypeTraits<C, true>::libraryName, MoxTypeTraits<C, true>::name, uri, qos,
                                        mergeProperties(mox->getDefaultProperties(), properties)));
    }

    // Lets go of every shared instance (at interpreter exit; at process exit it
    // happens by itself): each ends once the entities made from it are gone;
    // the next getMox makes a new one.
    static void closeAll();

    // The defaults with every entry of `overrides` set over them.
    static Mox::Properties mergeProperties(Mox::Properties defaults, const Mox::Properties& overrides);

private:
    template <typename P>
    static std::unique_ptr<P> own(void* created)
    {
        closeAllAtExit();
        return std::unique_ptr<P>(static_cast<P*>(created));
    }
    // Once an entity exists, the shared instances end at process exit (as
    // closeAll) before the libraries they use tear down their own statics:
    // those were made with the instance's first entity, so the exit handler
    // registered after it runs before their destructors. Without it a DDS
    // participant would go on receiving on its own threads while they go.
    static void closeAllAtExit();
};

}  // namespace mox
}  // namespace tarn
