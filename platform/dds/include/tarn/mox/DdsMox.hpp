#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tarn/mox/Mox.hpp"
#include "tarn/mox/Uri.hpp"

namespace eprosima {
namespace fastdds {
namespace dds {
class DomainParticipant;
}  // namespace dds
}  // namespace fastdds
}  // namespace eprosima

namespace tarn {
namespace mox {

// The DDS flavour of the middleware: one domain participant per domain id,
// created on first use and shared by every entity of that domain.
//
// Participants keep DDS traffic on this host (UDP on loopback, discovery
// through unicast peers on 127.0.0.1 announced to the ports of every
// participant the domain can have), unless the profile
// file of "dds.qos.profile.library" has a participant profile "mox_participant".
class DdsMox : public Mox {
public:
    DdsMox();
    ~DdsMox() override;

    std::shared_ptr<eprosima::fastdds::dds::DomainParticipant> getDomainParticipant(const Uri& uri,
                                                                                    const Properties& properties);

protected:
    std::string flavour() const override;

private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<eprosima::fastdds::dds::DomainParticipant>> participants_;
};

}  // namespace mox
}  // namespace tarn
