// The sprite sheet's grid, its cells copied into place, and the thumbnail's keyframe; see sheetLayout.h.
#include "viewer/sheetLayout.h"

#include <cstring>

namespace {

// A sheet over 2 GiB (thousands of large cells) is refused rather than allocated.
constexpr uint64_t maxSheetBytes = uint64_t{1} << 31;

}  // namespace

// Grows columns from 0 until columns squared reaches cells, then the rows are the ceiling of cells
// over columns. For 10 cells, 3 x 3 = 9 falls short and 4 x 4 = 16 does not, so the grid is 4
// columns by (10 + 3) / 4 = 3 rows. The square is taken in 64 bits so it cannot overflow, and zero
// or negative cells leave the 0 x 0 grid.
SheetGrid sheetGridFor(int32_t cells)
{
    SheetGrid grid;
    if (cells <= 0) {
        return grid;
    }
    while (int64_t{grid.columns} * grid.columns < cells) {
        ++grid.columns;
    }
    grid.rows = (cells + grid.columns - 1) / grid.columns;
    return grid;
}

RgbaImage newSheet(const SheetGrid& grid, int32_t cellWidth, int32_t cellHeight)
{
    RgbaImage sheet;
    // A negative cell size counts as 0, so the byte count is 0 and the sheet comes back empty. The
    // products are 64-bit: a 4 x 3 grid of 256 x 256 cells gives 1024 x 768, which is 3,145,728
    // bytes.
    const uint64_t width = uint64_t(grid.columns) * uint64_t(cellWidth > 0 ? cellWidth : 0);
    const uint64_t height = uint64_t(grid.rows) * uint64_t(cellHeight > 0 ? cellHeight : 0);
    const uint64_t bytes = width * height * 4;
    if (bytes == 0 || bytes > maxSheetBytes || width > INT32_MAX || height > INT32_MAX) {
        return sheet;
    }
    // The trailing () value-initializes the array, which is what leaves every byte zero.
    sheet.pixels.reset(new uint8_t[bytes]());
    sheet.width = static_cast<int32_t>(width);
    sheet.height = static_cast<int32_t>(height);
    return sheet;
}

void placeSheetCell(RgbaImage& sheet, const SheetGrid& grid, int32_t index, const RgbaImage& cell)
{
    // The cell must be exactly the sheet's size divided by the grid; any mismatch, missing pixels
    // or out-of-range index copies nothing.
    if (grid.columns <= 0 || index < 0 || index >= grid.columns * grid.rows || !sheet.pixels || !cell.pixels ||
        cell.width * grid.columns != sheet.width || cell.height * grid.rows != sheet.height) {
        return;
    }
    const size_t cellRow = static_cast<size_t>(cell.width) * 4;
    const size_t sheetRow = static_cast<size_t>(sheet.width) * 4;
    // left is a byte offset within a row, while top counts pixel rows. For index 5 in 4 columns,
    // the cell is column 1, row 1: left is one cell row of bytes and top is cell.height.
    const size_t left = static_cast<size_t>(index % grid.columns) * cellRow;
    const size_t top = static_cast<size_t>(index / grid.columns) * static_cast<size_t>(cell.height);
    for (int32_t y = 0; y < cell.height; ++y) {
        std::memcpy(sheet.pixels.get() + (top + static_cast<size_t>(y)) * sheetRow + left,
                    cell.pixels.get() + static_cast<size_t>(y) * cellRow, cellRow);
    }
}

int32_t thumbnailKeyframe(const std::vector<Md2Animation>& animations)
{
    return animations.empty() ? 0 : animations.front().first;
}
