#pragma once
// The locations of nginx's server block in front of the site, written from the site's address
// table at build time: a row served as a file is nginx's from the served folder, a row the site
// answers is passed to the site processes with the methods the row takes, and every other path
// is not found. site/nginx/veldoran-site.conf.in includes them where it says @LOCATIONS@.
#include <QString>

namespace protocol {

QString NginxLocations();

}  // namespace protocol
