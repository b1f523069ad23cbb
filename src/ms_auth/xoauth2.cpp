/*
 * Joins the user and token into one string with 0x01 bytes as separators.
 */
#include "ms_auth/xoauth2.h"

namespace brindlet::ms_auth {

std::string xoauth2_string(std::string_view user, std::string_view access_token) {
    std::string out = "user=";
    out += user;
    // Split in two because the hex escape would otherwise take in the "a" of "auth".
    out += "\x01"
           "auth=Bearer ";
    out += access_token;
    out += "\x01\x01";
    return out;
}

} // namespace brindlet::ms_auth
