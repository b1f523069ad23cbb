#include "app/notification_identity.h"

namespace brindlet::app {

void register_notification_identity(std::string_view /*app_id*/,
                                    std::optional<std::filesystem::path> /*local_data_dir*/) {}

void resolve_notification_app_id() {}

} // namespace brindlet::app
