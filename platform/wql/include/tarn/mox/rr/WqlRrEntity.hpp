#pragma once
// A service as a wql server serves it: the server hands it each request for
// its name, already read up to the request frame.

#include <string>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "tarn/mox/rr/RrEntity.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace rr {

class WqlRrEntity : public RrEntity {
public:
    WqlRrEntity();
    ~WqlRrEntity() override;

    // Called on the server's thread for each request: `socket` is positioned
    // after the request's middleware header, already decoded as `header`; the
    // three routing strings are handed back unchanged, in this order, to
    // WqlServer::sendReply. The server discards what is left of the request
    // afterwards; what this throws is answered with code 7 and its text.
    virtual void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                                const std::string& route3, const wql::rr::WqlHeader& header) = 0;
    virtual std::string serviceName() const;
    virtual std::string serviceDescription() const;

protected:
    log4cplus::Logger logger_;
};

}  // namespace rr
}  // namespace mox
}  // namespace tarn
