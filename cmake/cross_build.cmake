# kt7_cross_build(<name> <source-dir> <binary-dir> <toolchain> <build-type> <product> [<-Dsetting>...]):
# another build of this project's own sources (the DOS and the Windows
# programs) with its own toolchain, built along with this one.
include(ExternalProject)
function(kt7_cross_build name source binary toolchain type product)
  ExternalProject_Add(${name}
    SOURCE_DIR ${source}
    BINARY_DIR ${binary}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=${type} -DKT7_WERROR=${KT7_WERROR} ${ARGN}
    INSTALL_COMMAND ""
    # The sources are this project's own: the inner build decides what changed.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${product}
  )
endfunction()
