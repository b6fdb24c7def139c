#include "tarn/mox/bindings/MoxPythonExceptionObject.hpp"

namespace tarn {
namespace mox {
namespace bindings {

MoxPythonExceptionObject::~MoxPythonExceptionObject() = default;

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
