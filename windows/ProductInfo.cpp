/*
 * Returns the build's version string, or an empty one if none was defined.
 */
#include "ProductInfo.h"

#ifndef VL_PRODUCT_VERSION
#define VL_PRODUCT_VERSION ""
#endif

namespace vl {

QString ProductVersion() {
  return QStringLiteral(VL_PRODUCT_VERSION);
}

}  // namespace vl
