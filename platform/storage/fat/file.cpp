#include "file.h"

#include <algorithm>
#include <cstring>

#include "file_system.h"

namespace fat {

namespace {
constexpr std::uint32_t kMaxFileSize = 0xFFFFFFFF;
}

File::~File() {
  if (isOpen()) close();
}

Error File::write(const void* data, std::size_t size, std::size_t& written) {
  written = 0;
  if (!isOpen()) return Error::NotOpen;
  if (mode_ != OpenMode::Write) return Error::BadMode;
  Volume& v = fs_->volume_;
  const Geometry& g = v.geometry;
  const auto* in = static_cast<const std::uint8_t*>(data);
  const std::size_t room = kMaxFileSize - position_;
  const std::size_t wanted = std::min(size, room);

  while (written < wanted) {
    const std::uint32_t inCluster = position_ % g.clusterBytes();
    if (inCluster == 0) {
      // Clusters are taken only as data arrives for them, so the chain never outgrows the
      // size the entry will record.
      std::uint32_t fresh = 0;
      if (Error e = v.fat.allocate(cluster_, fresh); e != Error::None) return e;
      if (firstCluster_ == 0) firstCluster_ = fresh;
      cluster_ = fresh;
    }
    const std::uint32_t sectorInCluster = inCluster / kSectorSize;
    const std::uint32_t inSector = inCluster % kSectorSize;
    const std::uint32_t sector = g.clusterSector(cluster_) + sectorInCluster;
    const std::size_t left = wanted - written;
    std::size_t step = 0;
    if (inSector == 0 && left >= kSectorSize) {
      const std::size_t sectorsLeft = left / kSectorSize;
      std::uint32_t count = static_cast<std::uint32_t>(
          std::min<std::size_t>(sectorsLeft, g.sectorsPerCluster - sectorInCluster));
      // While whole sectors remain for the next cluster and the cluster right after this one
      // is free, the run goes on: one device call for the lot.
      while (sectorsLeft > count) {
        bool took = false;
        if (Error e = v.fat.takeIfFree(cluster_ + 1, cluster_, took); e != Error::None) return e;
        if (!took) break;
        ++cluster_;
        count += static_cast<std::uint32_t>(std::min<std::size_t>(sectorsLeft - count, g.sectorsPerCluster));
      }
      if (Error e = v.data.dropRange(sector, count, false); e != Error::None) return e;
      if (!v.device->writeSectors(sector, count, in + written)) return Error::Io;
      step = std::size_t{count} * kSectorSize;
    } else {
      step = std::min<std::size_t>(left, kSectorSize - inSector);
      const Error e = inSector == 0 ? v.data.loadBlank(sector) : v.data.load(sector);
      if (e != Error::None) return e;
      std::memcpy(v.data.data() + inSector, in + written, step);
      v.data.markDirty();
    }
    written += step;
    position_ += static_cast<std::uint32_t>(step);
    size_ = position_;
  }
  return written < size ? Error::FileTooLarge : Error::None;
}

Error File::read(void* out, std::size_t size, std::size_t& got) {
  got = 0;
  if (!isOpen()) return Error::NotOpen;
  if (mode_ != OpenMode::Read) return Error::BadMode;
  Volume& v = fs_->volume_;
  const Geometry& g = v.geometry;
  auto* dest = static_cast<std::uint8_t*>(out);

  while (got < size && position_ < size_) {
    const std::uint32_t inCluster = position_ % g.clusterBytes();
    if (inCluster == 0) {
      std::uint32_t next = firstCluster_;
      if (position_ != 0) {
        if (Error e = v.fat.next(cluster_, next); e != Error::None) return e;
      }
      if (!g.isDataCluster(next)) return Error::Corrupt;  // the chain ends before the size does
      cluster_ = next;
    }
    const std::uint32_t sectorInCluster = inCluster / kSectorSize;
    const std::uint32_t inSector = inCluster % kSectorSize;
    const std::uint32_t sector = g.clusterSector(cluster_) + sectorInCluster;
    const std::size_t left = std::min<std::size_t>(size - got, size_ - position_);
    std::size_t step = 0;
    if (inSector == 0 && left >= kSectorSize) {
      const std::uint32_t count = static_cast<std::uint32_t>(
          std::min<std::size_t>(left / kSectorSize, g.sectorsPerCluster - sectorInCluster));
      if (Error e = v.data.dropRange(sector, count, true); e != Error::None) return e;
      if (!v.device->readSectors(sector, count, dest + got)) return Error::Io;
      step = std::size_t{count} * kSectorSize;
    } else {
      step = std::min<std::size_t>(left, kSectorSize - inSector);
      if (Error e = v.data.load(sector); e != Error::None) return e;
      std::memcpy(dest + got, v.data.data() + inSector, step);
    }
    got += step;
    position_ += static_cast<std::uint32_t>(step);
  }
  return Error::None;
}

Error File::close() {
  if (!isOpen()) return Error::NotOpen;
  FileSystem& fs = *fs_;
  fs_ = nullptr;
  if (mode_ != OpenMode::Write) return Error::None;
  Volume& v = fs.volume_;
  // The data and the chain (every FAT copy) reach the card before the entry names them: a cut
  // before the entry's write leaves the file empty and its clusters lost, never an entry that
  // names clusters the FAT calls free, which the next file written would take.
  if (Error e = v.data.flush(); e != Error::None) return e;
  if (Error e = v.fat.flush(); e != Error::None) return e;
  if (Error e = v.data.load(entry_.sector); e != Error::None) return e;
  std::uint8_t* p = v.data.data() + entry_.offset;
  setEntryCluster(p, firstCluster_);
  setEntrySize(p, size_);
  setEntryWritten(p, fs.now());
  v.data.markDirty();
  return fs.flush();
}

}  // namespace fat
