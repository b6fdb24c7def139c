#include "tarn/mox/DdsMox.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/types/TypeObjectFactory.h>
#include <fastrtps/utils/IPLocator.h>

#include "mox/MoxException.hpp"
#include "tarn/mox/DdsUriHelper.hpp"
#include "tarn/mox/ProfileType.hpp"

namespace tarn {
namespace mox {

namespace {

using eprosima::fastdds::dds::DomainParticipant;
using eprosima::fastdds::dds::DomainParticipantFactory;
using eprosima::fastdds::dds::DomainParticipantQos;
using eprosima::fastrtps::types::ReturnCode_t;

const char* const PROFILE_LIBRARY = "dds.qos.profile.library";

// Each file is loaded once per process; the factory keeps what it parsed.
void loadProfiles(DomainParticipantFactory& factory, const std::string& file)
{
    static std::mutex mutex;
    static std::set<std::string> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded.count(file) != 0) return;
    if (factory.load_XML_profiles_file(file) != ReturnCode_t::RETCODE_OK) {
        throw MoxException("Failed to load the DDS profile file " + file);
    }
    loaded.insert(file);
}

// How many participants of `domain` can have discovery ports on one host: the
// ports of participant i run from the domain's first unicast port in steps of
// the participant gain, up to the next domain's ports or the last port number
// (Fast DDS ends the process if it computes a port above 65535).
std::uint32_t participantPortsOfDomain(const eprosima::fastrtps::rtps::PortParameters& ports, int domain)
{
    const std::uint32_t first = ports.portBase + ports.domainIDGain * std::uint32_t(domain) + ports.offsetd1;
    if (first > 65535 || ports.participantIDGain == 0) return 1;
    const std::uint32_t inDomain =
        (ports.domainIDGain - ports.offsetd1 + ports.participantIDGain - 1) / ports.participantIDGain;
    const std::uint32_t belowLimit = (65535 - first) / ports.participantIDGain + 1;
    return std::min(inDomain, belowLimit);
}

DomainParticipantQos localQos(DomainParticipantFactory& factory, int domain)
{
    using namespace eprosima::fastdds::rtps;
    DomainParticipantQos qos = factory.get_default_participant_qos();
    qos.transport().use_builtin_transports = false;
    auto udp = std::make_shared<UDPv4TransportDescriptor>();
    udp->interfaceWhiteList.push_back("127.0.0.1");
    // Loopback carries no multicast, so participants find each other only by
    // announcing to the initial peer's ports, by default those of the first
    // four participants of the domain: two that both came after four others
    // still alive on this host would never meet. Every port the domain has is
    // announced to instead.
    udp->maxInitialPeersRange = participantPortsOfDomain(qos.wire_protocol().port, domain);
    qos.transport().user_transports.push_back(udp);
    // No shared-memory transport: a process killed while it holds the lock of
    // another's shared-memory port can leave that process deaf to every peer on
    // the host.
    eprosima::fastrtps::rtps::Locator_t peer;
    eprosima::fastrtps::rtps::IPLocator::setIPv4(peer, 127, 0, 0, 1);
    qos.wire_protocol().builtin.initialPeersList.push_back(peer);
    return qos;
}

}  // namespace

DdsMox::DdsMox() = default;
DdsMox::~DdsMox() = default;

std::string DdsMox::flavour() const
{
    return "dds";
}

std::shared_ptr<DomainParticipant> DdsMox::getDomainParticipant(const Uri& uri, const Properties& properties)
{
    DdsUriHelper::checkUri(uri, true);
    const int domain = DdsUriHelper::domainId(uri);

    // Build the type-object registry before any participant can discover
    // remote types on Fast DDS's own threads (2.9 builds it without a lock).
    static eprosima::fastrtps::types::TypeObjectFactory* const typeObjects =
        eprosima::fastrtps::types::TypeObjectFactory::get_instance();
    (void)typeObjects;

    // The shared instance keeps the factory alive for the deleter, also when
    // the last participant goes at process exit.
    std::shared_ptr<DomainParticipantFactory> factory = DomainParticipantFactory::get_shared_instance();
    // The entities of this call are made from the file's profiles, whether or
    // not the participant exists already.
    auto library = properties.find(PROFILE_LIBRARY);
    const bool profiles = library != properties.end() && !library->second.empty();
    if (profiles) loadProfiles(*factory, library->second);

    std::lock_guard<std::mutex> lock(mutex_);
    auto found = participants_.find(domain);
    if (found != participants_.end()) return found->second;

    DomainParticipant* raw = nullptr;
    if (profiles) {
        DomainParticipantQos qos;
        const std::string profile = "mox_participant";
        if (factory->get_participant_qos_from_profile(profile, qos) == ReturnCode_t::RETCODE_OK) {
            raw = factory->create_participant_with_profile(domain, profile);
        }
    }
    if (raw == nullptr) raw = factory->create_participant(domain, localQos(*factory, domain));
    if (raw == nullptr) {
        throw MoxException("Failed to create a DDS domain participant for domain " + std::to_string(domain) +
                           " Uri: " + uri.string());
    }
    std::shared_ptr<DomainParticipant> participant(raw, [factory](DomainParticipant* p) {
        p->delete_contained_entities();
        factory->delete_participant(p);
    });
    participants_.emplace(domain, participant);
    return participant;
}

}  // namespace mox
}  // namespace tarn
