#include "byte_strip.h"

#include <QPainter>
#include <algorithm>

namespace vivedezov {
namespace {

QColor ColourOf(ByteStrip::Layer layer) {
  switch (layer) {
    case ByteStrip::Layer::Differing:
      return QColor(150, 150, 150);  // grey: bytes that differ, not in the candidate
    case ByteStrip::Layer::Candidate:
      return QColor(40, 110, 220);  // blue: carried from SOURCE in this step
    case ByteStrip::Layer::Found:
      return QColor(215, 40, 40);  // red: the bytes the effect needs
    case ByteStrip::Layer::Count:
      break;
  }
  return {};
}

}  // namespace

ByteStrip::ByteStrip(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ByteStrip::setFileSize(std::int64_t size) {
  size_ = std::max<std::int64_t>(size, 0);
  update();
}

void ByteStrip::setRanges(Layer layer, ByteRanges ranges) {
  layers_[static_cast<int>(layer)] = std::move(ranges);
  update();
}

const ByteRanges& ByteStrip::ranges(Layer layer) const { return layers_[static_cast<int>(layer)]; }

std::pair<int, int> ByteStrip::Columns(const ByteRange& range, std::int64_t size, int width) {
  if (size <= 0 || width <= 0) return {0, -1};
  // Plain states stay below 2^31 bytes and widths below 2^16 pixels, so the
  // product fits 64 bits.
  const auto column = [&](std::int64_t offset) {
    return static_cast<int>(std::clamp<std::int64_t>(offset, 0, size - 1) * width / size);
  };
  const int first = column(range.first);
  return {first, std::max(first, column(range.last))};
}

QSize ByteStrip::sizeHint() const { return {400, 22}; }

void ByteStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  // Inside the frame; a range is at least two pixels wide, so one byte of a
  // large state still shows.
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  for (int layer = 0; layer < static_cast<int>(Layer::Count); ++layer) {
    const QColor colour = ColourOf(static_cast<Layer>(layer));
    for (const ByteRange& range : layers_[layer]) {
      const auto [first, last] = Columns(range, size_, inside.width() - 1);
      if (last >= first) {
        painter.fillRect(QRect(inside.left() + first, inside.top(), last - first + 2, inside.height()), colour);
      }
    }
  }
}

}  // namespace vivedezov
