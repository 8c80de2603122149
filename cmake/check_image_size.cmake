# cmake -DIMAGE=path -DLIMIT=bytes -P check_image_size.cmake: fails when the image is larger than
# LIMIT bytes (or missing), and says by how much.
if(NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "${IMAGE}: no such image (is the handheld build part of this build?)")
endif()
file(SIZE "${IMAGE}" size)
if(size GREATER LIMIT)
  math(EXPR over "${size} - ${LIMIT}")
  message(FATAL_ERROR "${IMAGE}: ${size} bytes, ${over} bytes over the limit of ${LIMIT}")
endif()
message(STATUS "${IMAGE}: ${size} bytes, within ${LIMIT}")
