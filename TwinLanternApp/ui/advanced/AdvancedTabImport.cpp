#include "TwinLanternApp/ui/advanced/AdvancedTabImport.h"

#include "core/base/FileUtil.h"

#include <cerrno>
#include <utility>

namespace twinlantern::ui {

ImportRead readImportFile(const std::string& path) {
    // openRegularFile underneath: O_NONBLOCK, fstat, regular files only, size checked first.
    ErrorOr<std::string> read = readWholeFile(path, maxImportBytes);
    if (read) {
        return {ImportRead::Kind::bytes, std::move(*read)};
    }
    if (read.error().value() == EFBIG) {
        return {ImportRead::Kind::tooLarge, {}};
    }
    return {ImportRead::Kind::ignored, {}};
}

} // namespace twinlantern::ui
