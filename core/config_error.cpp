#include "core/config_error.hpp"

#include "core/util/format.hpp"

namespace zembrio {

std::string PathsError::text() const {
    if (kind == Kind::NoConfigDir) return "could not determine platform config dir";
    return format("io error at {}: {}", path, error);
}

std::string ConfigError::text() const {
    switch (kind) {
        case Kind::Parse:
            return format("failed to parse {}: {}", path, detail);
        case Kind::Io:
            return format("io error at {}: {}", path, detail);
        case Kind::Serialize:
            return format("failed to serialize config: {}", detail);
        case Kind::Paths:
            return paths.text();
        case Kind::Unparsable:
            return format("could not write the [{}] table into {}: the file would not parse", detail, path);
        case Kind::Uneditable:
            return format("could not write the [{}] table into {}: {}", detail, path, form);
    }
    return detail;
}

}  // namespace zembrio
