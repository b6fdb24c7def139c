/*
 * Maps a DDS entity kind to a fixed profile name, whatever the properties say; a value outside the
 * enumeration, possible through a cast, falls through to "mox_unknown".
 */
#include "tarn/mox/ProfileType.hpp"

namespace tarn {
namespace mox {

std::string getProfileNameByProfileType(ProfileType type, const Mox::Properties& /*properties*/)
{
    switch (type) {
    case ProfileType::TOPIC:
        return "mox_topic";
    case ProfileType::DATA_WRITER:
        return "mox_datawriter";
    case ProfileType::PUBLISHER:
        return "mox_publisher";
    case ProfileType::DATA_READER:
        return "mox_datareader";
    case ProfileType::SUBSCRIBER:
        return "mox_subscriber";
    }
    return "mox_unknown";
}

}  // namespace mox
}  // namespace tarn
