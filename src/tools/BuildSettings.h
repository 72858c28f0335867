#pragma once

// The maker's details shown in the About window and opened by Help > "Web
// Site". They are settings of the build: a packager may override any of them
// with a compile definition of the same name.

#ifndef VTLK40_MAKER_NAME
#define VTLK40_MAKER_NAME "Vostrel Corporation"
#endif
#ifndef VTLK40_MAKER_ADDRESS1
#define VTLK40_MAKER_ADDRESS1 "1450 Harbor Park Drive, Suite 3"
#endif
#ifndef VTLK40_MAKER_ADDRESS2
#define VTLK40_MAKER_ADDRESS2 "Portsmouth, NH 03801 USA"
#endif
#ifndef VTLK40_MAKER_WEB_TEXT
#define VTLK40_MAKER_WEB_TEXT "www.vostrel.example"
#endif
#ifndef VTLK40_MAKER_WEB_URL
#define VTLK40_MAKER_WEB_URL "https://www.vostrel.example/"
#endif
/// Qt resource path of the maker's logo (177 x 65 pixels).
#ifndef VTLK40_MAKER_LOGO
#define VTLK40_MAKER_LOGO ":/tools/vostrel_logo.png"
#endif

namespace BuildSettings
{
inline constexpr const char *MakerName = VTLK40_MAKER_NAME;
inline constexpr const char *MakerAddress1 = VTLK40_MAKER_ADDRESS1;
inline constexpr const char *MakerAddress2 = VTLK40_MAKER_ADDRESS2;
inline constexpr const char *MakerWebText = VTLK40_MAKER_WEB_TEXT;
inline constexpr const char *MakerWebUrl = VTLK40_MAKER_WEB_URL;
inline constexpr const char *MakerLogo = VTLK40_MAKER_LOGO;
} // namespace BuildSettings
