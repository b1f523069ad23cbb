/*
 * Gives the Gmail base address after test_env::remote_base has handled it.
 */
#include "gmail/api_base.h"

#include "gmail/request.h"
#include "util/test_env.h"

namespace brindlet::gmail {

std::string gmail_api_base() {
    return test_env::remote_base(kGmailApiBase);
}

} // namespace brindlet::gmail
