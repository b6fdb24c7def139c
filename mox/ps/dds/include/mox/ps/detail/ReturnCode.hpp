#pragma once

#include <string>

#include <fastrtps/types/TypesBase.h>

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

using ReturnCode_t = eprosima::fastrtps::types::ReturnCode_t;

// The code in digits, as failure texts quote it after " code:".
inline std::string codeText(const ReturnCode_t& code)
{
    return std::to_string(code());
}

inline bool isOk(const ReturnCode_t& code)
{
    return code == ReturnCode_t::RETCODE_OK;
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
