#include "mox/MoxException.hpp"

// Out-of-line destructors give each exception kind one home for its type
// information, so a catch in one shared library matches a throw in another.
namespace tarn {
namespace mox {

MoxException::MoxException(const std::string& message) : std::runtime_error(message) {}
MoxException::~MoxException() = default;
IllegalStateException::~IllegalStateException() = default;
TimeoutException::~TimeoutException() = default;
HashMismatchException::~HashMismatchException() = default;
DataEntityNullException::~DataEntityNullException() = default;
UnhandledRemoteException::~UnhandledRemoteException() = default;

}  // namespace mox
}  // namespace tarn
