// The entry point of the lumora_image_qt module (see QtModule.h).

#include "libs/image/QtModule.h"

extern "C" __attribute__((visibility("default"))) const Tq::Image::Detail::QtCodecTable*
lumora_image_qt_codecs() {
    static const Tq::Image::Detail::QtCodecTable table{Tq::Image::Detail::kQtCodecsVersion,
                                                       &Tq::Image::Detail::DecodeWithQt,
                                                       &Tq::Image::Detail::EncodeWithQt};
    return &table;
}
