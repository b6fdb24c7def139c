// ModKivif: the Python module of the sibling package kivif (stand-in).

#include "pymoxcpp/pybind.hpp"

#include <memory>
#include <string>
#include <utility>

#include "kivif/CommonSvParameters.hpp"
#include "kivif/KivException.hpp"
#include "tarn/mox/bindings/MoxPythonExceptionObject.hpp"

namespace py = pybind11;

namespace {

// The common parameters that a Python program creates: plain members.
class PlainCommonSvParameters : public kivif::CommonSvParameters {
public:
    PlainCommonSvParameters(double timestamp, bool quality, std::string displayValue)
        : timestamp_(timestamp), quality_(quality), displayValue_(std::move(displayValue))
    {
    }

    // Carries all three values into a separate object, so a setter called later on either one
    // leaves the other as it was.
    std::unique_ptr<CommonSvParameters> clone() const override
    {
        return std::make_unique<PlainCommonSvParameters>(timestamp_, quality_, displayValue_);
    }
    // There is no key to compare: hasKey() is false, and even an object compared with itself
    // counts as unequal.
    bool keyEquals(const CommonSvParameters&) const override { return false; }
    // With no key to carry over, the result holds default values (0.0, false, empty text) and not
    // those of this object.
    std::unique_ptr<CommonSvParameters> cloneKey() const override
    {
        return std::make_unique<PlainCommonSvParameters>(0.0, false, std::string());
    }
    bool hasKey() const override { return false; }
    double getTimestamp() const override { return timestamp_; }
    void setTimestamp(double value) override { timestamp_ = value; }
    bool getQuality() const override { return quality_; }
    void setQuality(bool value) override { quality_ = value; }
    std::string getDisplay_value() const override { return displayValue_; }
    void setDisplay_value(const std::string& value) override { displayValue_ = value; }

private:
    double timestamp_;
    bool quality_;
    std::string displayValue_;
};

}  // namespace

PYBIND11_MODULE(ModKivif, m)
{
    // Imported first because KivException below needs MoxException as its Python base; if the
    // import fails, loading this module fails with it.
    py::object moxException = py::module_::import("pymoxcpp").attr("MoxException");

    using kivif::CommonSvParameters;
    py::class_<CommonSvParameters, std::shared_ptr<CommonSvParameters>>(m, "CommonSvParameters",
                                                                        py::multiple_inheritance())
        .def(py::init([](double timestamp, bool quality, const std::string& displayValue) {
                 // Built as PlainCommonSvParameters but handed over as the holder type declared
                 // for the class; the methods bound below reach it through virtual calls.
                 return std::shared_ptr<CommonSvParameters>(
                     std::make_shared<PlainCommonSvParameters>(timestamp, quality, displayValue));
             }),
             py::arg("timestamp") = 0.0, py::arg("quality") = false, py::arg("display_value") = "")
        .def("getTimestamp", &CommonSvParameters::getTimestamp, "Return timestamp")
        .def("setTimestamp", &CommonSvParameters::setTimestamp, "Set timestamp")
        .def("getQuality", &CommonSvParameters::getQuality, "Return quality")
        .def("setQuality", &CommonSvParameters::setQuality, "Set quality")
        .def("getDisplay_value", &CommonSvParameters::getDisplay_value, "Return display_value")
        .def("setDisplay_value", &CommonSvParameters::setDisplay_value, "Set display_value")
        .def(
            "clone", [](const CommonSvParameters& self) { return std::shared_ptr<CommonSvParameters>(self.clone()); },
            "Create clone of this instance");

    // The command failure: its Python text is the description.
    static auto* kivException = new py::exception<kivif::KivException>(m, "KivException", moxException.ptr());
    // pybind11 takes a plain function pointer here, so the lambda captures nothing and reaches the
    // class through the static pointer. An exception of another type is not caught: it leaves the
    // lambda, and pybind11 offers it to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const kivif::KivException& e) {
            PyErr_SetString(kivException->ptr(), e.getDesc().c_str());
        }
    });
    // Raised by a Python-implemented service, it fails the command as the
    // native KivException would: its first argument is the description.
    kivException->attr("_cpp_exception_factory") = py::staticmethod(py::cpp_function([](const py::list& args) {
        // An empty list gives an empty description, a first argument of 42 gives "42", and further
        // arguments are ignored. The translator above sets the description as the sole argument,
        // so a KivException caught in Python and raised again keeps its text.
        const std::string desc = args.empty() ? std::string() : std::string(py::str(args[0]));
        return tarn::mox::bindings::makeExceptionObject(kivif::KivException(desc));
    }));
}
