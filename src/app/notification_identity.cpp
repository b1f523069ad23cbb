/*
 * Draws the notification icon in memory, encodes it as PNG and stores it on disk from a detached
 * thread. Two shape tests decide each pixel's colour, first the rounded square, then the envelope
 * within it, and the rows go top to bottom into one RGBA buffer that libpng turns into bytes. The
 * drawing depends on constants alone, so the thread takes nothing from its caller but its own copy
 * of the path.
 */
#include "app/notification_identity.h"

#include "app/housekeeping.h"
#include "log/log.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/desktop_services.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <png.h>
#include <system_error>
#include <thread>
#include <vector>

namespace brindlet::app {
namespace {

constexpr int kSide = 64;
constexpr std::array<std::uint8_t, 4> kBlue{0x2F, 0x6F, 0xDB, 0xFF};
constexpr std::array<std::uint8_t, 4> kWhite{0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 4> kClear{0, 0, 0, 0};

bool inside_rounded_square(int x, int y) {
    constexpr int radius = 12;
    // The distance is measured to the nearest point of the inner square 12 to 51, so only the
    // corners are cut: (0, 0) gives 144 + 144 = 288, above 144, and is outside, while (0, 30)
    // gives exactly 144 and is inside.
    const int cx = x < radius ? radius : (x >= kSide - radius ? kSide - 1 - radius : x);
    const int cy = y < radius ? radius : (y >= kSide - radius ? kSide - 1 - radius : y);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// The envelope: a white card with the flap's two strokes meeting below its top edge.
bool on_envelope(int x, int y) {
    constexpr int left = 12, right = 51, top = 18, bottom = 45;
    if (x < left || x > right || y < top || y > bottom)
        return false;
    const int from_top = y - top;
    // Each stroke moves inwards by one and a half pixels a row, rounded down: at y = 28 they are
    // centred on x = 27 and 36. They are last drawn at y = 31, on 31 and 32; below that they would
    // cross, so the card stays plain.
    const int flap_left = left + from_top * 3 / 2;
    const int flap_right = right - from_top * 3 / 2;
    const bool on_stroke =
        flap_left <= flap_right && (std::abs(x - flap_left) <= 1 || std::abs(x - flap_right) <= 1);
    return !on_stroke;
}

std::array<std::uint8_t, 4> pixel(int x, int y) {
    if (!inside_rounded_square(x, y))
        return kClear;
    return on_envelope(x, y) ? kWhite : kBlue;
}

} // namespace

std::filesystem::path notification_icon_path(const std::filesystem::path& local_data_dir) {
    return local_data_dir / std::string(platform::linux_desktop::kNotificationIconFile);
}

std::string notification_icon_png() {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const auto p = pixel(x, y);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer this call only reports the size needed; the second one fills a string of
    // that size. A row stride of 0 means rows without gaps, as the loop above laid them out.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

void register_notification_identity(std::string_view /*app_id*/,
                                    std::optional<std::filesystem::path> local_data_dir) {
    if (!local_data_dir)
        return;
    try {
        // The path is captured by value because the thread can outlive this call.
        std::thread([icon = notification_icon_path(*local_data_dir)] {
            const std::string png = notification_icon_png();
            Status written = png.empty()
                                 ? fail("PNG encoding failed")
                                 : platform::linux_desktop::write_file_atomically(icon, png);
            if (!written)
                applog::log_line("WARN", fmt::format("notification icon: {}", written.error()));
            // Written while start-up goes on, so after its repair of the folder.
            keep_private(icon.parent_path());
        }).detach();
    } catch (const std::system_error& e) {
        applog::panic(fmt::format("failed to spawn thread: {}", e.what()));
    }
}

void resolve_notification_app_id() {}

} // namespace brindlet::app
