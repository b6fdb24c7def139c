#pragma once
// The failure that every command of the interfaces may report.

#include <memory>
#include <string>

#include "mox/MoxException.hpp"

namespace kivif {

class KivException : public tarn::mox::MoxException {
public:
    struct Attributes {
        std::string desc;
    };

    KivException();
    explicit KivException(const std::string& desc);
    ~KivException() override;

    // Always the type name, never the description.
    const char* what() const noexcept override;
    virtual std::string getDesc() const;

protected:
    // Copies share the attributes.
    std::shared_ptr<Attributes> attributes_;
};

}  // namespace kivif
