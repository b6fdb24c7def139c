#pragma once

#include <string>

#include "tarn/mox/Mox.hpp"

namespace tarn {
namespace mox {

// The DDS entity that an XML profile configures.
enum class ProfileType : int {
    TOPIC = 1,
    DATA_WRITER = 2,
    PUBLISHER = 3,
    DATA_READER = 4,
    SUBSCRIBER = 5,
};

// Name of the XML profile for an entity kind. The file named by
// "dds.qos.profile.library" holds the profiles "mox_topic" (<topic>),
// "mox_publisher" and "mox_datawriter" (<publisher>), "mox_subscriber" and
// "mox_datareader" (<subscriber>), and optionally "mox_participant".
std::string getProfileNameByProfileType(ProfileType type, const Mox::Properties& properties);

}  // namespace mox
}  // namespace tarn
