/*
 * One process-wide model slot, empty until a caller fills it.
 */
#include "TwinLanternApp/model/AppModel.h"

namespace twinlantern::app {

std::shared_ptr<AppModel>& AppModel::shared() {
    static std::shared_ptr<AppModel> instance;
    return instance;
}

} // namespace twinlantern::app
