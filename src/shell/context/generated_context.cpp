/*
 * Decodes the built-in icon, checks that it is 32 by 32 pixels, and then joins its RGBA form with
 * the configuration, the permission table and a pointer to the caller's front end.
 */
#include "shell/context/generated_context.hpp"

#include <cstdlib>

#include "util/log.hpp"

namespace quillory::shell {

AppContext build_generated_context(const EmbeddedFrontEnd& front_end) {
  auto icon = media::decode_picture(window_icon_png(), media::PictureKind::png);
  if (!icon || icon->width() != 32 || icon->height() != 32) {
    util::get_logger("quillory_lib::shell")->critical("the built-in window icon is not valid");
    std::abort();
  }
  AppContext context{make_app_config(this_build_kind()), PermissionTable::for_main_window(),
                     &front_end, media::convert_picture(*icon, media::PixelFormat::rgba)};
  return context;
}

}  // namespace quillory::shell
