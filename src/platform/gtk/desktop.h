#pragma once

#include "gtk_guard.h"

#include "platform.h"

namespace vz::gtk {

// Printers as CUPS lists them, as JSON objects with `Name` and `IsDefault`.
class CupsPrinters final : public Printers {
public:
    Result<std::string> list_json() override;
};

// Files open in the application the desktop associates with their type.
class GioShell final : public Shell {
public:
    Result<void> open_file(std::filesystem::path const& file) override;
};

} // namespace vz::gtk
