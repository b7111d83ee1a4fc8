// Mapped files: creating mappings, views, sharing by name (in one process and across processes),
// the file handle a mapping takes over, and growing a mapped file by reopening it.
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "qtest.h"
#include "windows.h"

namespace {

// Exercises file mappings from creation to last release, on a device whose files live in a host
// directory. Most tests plant a file through the host, open it by its device path, create a
// mapping, take a view, and then compare the view, the last error and the host file's bytes. Two
// tables drive the checks of arguments and error codes, and the remaining tests follow one object
// through names, child processes and growth. An object lives as long as some handle or view holds
// it, so the order in which tests unmap and close is part of what they check. The last error is
// read right after the call it belongs to, before another call can overwrite it.
class Mapping : public qtest::DeviceTest {
 protected:
  std::string Host(const char* devicePath) { return device.Host(devicePath); }
  // A file of the device with the given bytes, opened with CreateFileW.
  HANDLE OpenFile(const char* devicePath, DWORD access, DWORD share = 0) {
    // The file must already exist, so tests write it through the host first. With the default
    // share of 0 no second open is allowed while this handle lives.
    std::u16string name = qrt::FromUtf8(devicePath);
    return CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

const DWORD kRW = GENERIC_READ | GENERIC_WRITE;

// ---- CreateFileMappingW ----

enum class Source { Memory, ReadOnlyHandle, ReadWriteHandle, EmptyFile };
// One call of CreateFileMappingW and its outcome. The source decides both what is on disk
// beforehand and which handle is passed.
struct CreateRow {
  const char* what;
  Source source;
  DWORD protect;
  DWORD size;
  bool succeeds;
  DWORD error;
};
// A size of 0 means the size of the file, which is why it is refused for memory and for an empty
// file, where there is nothing to take. File rows other than the empty ones start with ten bytes,
// so 1 << 20 asks for growth, which PAGE_READONLY may not cause.
const CreateRow kCreateRows[] = {
    {"memory, read-write", Source::Memory, PAGE_READWRITE, 4096, true, ERROR_SUCCESS},
    {"memory needs a size", Source::Memory, PAGE_READWRITE, 0, false, ERROR_INVALID_PARAMETER},
    {"memory, commit flag ignored", Source::Memory, PAGE_READWRITE | SEC_COMMIT, 100, true, ERROR_SUCCESS},
    {"unknown protection", Source::Memory, PAGE_NOACCESS, 100, false, ERROR_INVALID_PARAMETER},
    {"file, its own size", Source::ReadWriteHandle, PAGE_READWRITE, 0, true, ERROR_SUCCESS},
    {"read-only handle, read-only", Source::ReadOnlyHandle, PAGE_READONLY, 0, true, ERROR_SUCCESS},
    {"read-only handle, copy on write", Source::ReadOnlyHandle, PAGE_WRITECOPY, 0, true, ERROR_SUCCESS},
    {"read-only handle, read-write", Source::ReadOnlyHandle, PAGE_READWRITE, 0, false, ERROR_ACCESS_DENIED},
    {"read-only mapping cannot grow the file", Source::ReadWriteHandle, PAGE_READONLY, 1 << 20, false,
     ERROR_ACCESS_DENIED},
    {"empty file, its own size", Source::EmptyFile, PAGE_READWRITE, 0, false, ERROR_FILE_INVALID},
    {"empty file, a size", Source::EmptyFile, PAGE_READWRITE, 8192, true, ERROR_SUCCESS},
};

TEST_F(Mapping, CreateFileMappingConformance) {
  for (const CreateRow& row : kCreateRows) {
    SCOPED_TRACE(row.what);
    // Written anew for each row, because an accepted row can leave the file longer than the next
    // one expects.
    qtest::WriteHostFile(Host("\\My Documents\\m.bin"), row.source == Source::EmptyFile ? "" : "0123456789");
    // A memory row keeps this value, which asks CreateFileMappingW for a mapping with no file
    // behind it.
    HANDLE file = INVALID_HANDLE_VALUE;
    if (row.source == Source::ReadOnlyHandle) file = OpenFile("\\My Documents\\m.bin", GENERIC_READ);
    if (row.source == Source::ReadWriteHandle || row.source == Source::EmptyFile)
      file = OpenFile("\\My Documents\\m.bin", kRW);
    if (row.source != Source::Memory) { ASSERT_NE(file, INVALID_HANDLE_VALUE); }
    // A marker no row expects, so a call that does not touch the last error fails the comparison
    // even when it succeeds.
    SetLastError(0xDEAD);
    HANDLE map = CreateFileMappingW(file, nullptr, row.protect, 0, row.size, nullptr);
    EXPECT_EQ(map != nullptr, row.succeeds);
    EXPECT_EQ(GetLastError(), row.error);
    if (map) { EXPECT_TRUE(CloseHandle(map)); }
    // A CreateFileW handle stays the caller's.
    if (file != INVALID_HANDLE_VALUE) { EXPECT_TRUE(CloseHandle(file)); }
    // A refused mapping changes nothing; an accepted one grows the file to its size.
    size_t expected = row.source == Source::EmptyFile ? 0 : 10;
    // The empty file with size 8192 goes from 0 to 8192 bytes. The refused 1 << 20 leaves its file
    // at 10, and a memory row of 4096 also leaves the file at 10, since it never used it.
    if (row.succeeds && row.size > expected && row.source != Source::Memory) expected = row.size;
    EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\m.bin")).size(), expected);
  }
  SetLastError(0);
  // Only INVALID_HANDLE_VALUE stands for memory; another value that is no open handle is an error.
  EXPECT_EQ(CreateFileMappingW(reinterpret_cast<HANDLE>(0x1234), nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- MapViewOfFile ----

struct ViewRow {
  const char* what;
  DWORD protect;
  DWORD access;
  // The low half of the offset; the test passes 0 for the high half.
  DWORD offset;
  // 0 asks for everything from the offset to the end of the mapping.
  SIZE_T bytes;
  bool succeeds;
  DWORD error;
};
// The mapping is 131072 bytes, two granules of 65536. Offset 4096 is a whole page but not a whole
// granule, so it is refused. Offset 65536 with 65537 bytes would end at 131073, one byte too far,
// and offset 131072 leaves nothing to map.
const ViewRow kViewRows[] = {
    {"everything", PAGE_READWRITE, FILE_MAP_ALL_ACCESS, 0, 0, true, 0},
    {"read of read-write", PAGE_READWRITE, FILE_MAP_READ, 0, 100, true, 0},
    {"second granule to the end", PAGE_READWRITE, FILE_MAP_WRITE, 65536, 0, true, 0},
    {"offset off the granularity", PAGE_READWRITE, FILE_MAP_READ, 4096, 0, false, ERROR_MAPPED_ALIGNMENT},
    {"offset at the end", PAGE_READWRITE, FILE_MAP_READ, 131072, 0, false, ERROR_INVALID_PARAMETER},
    {"more bytes than there are", PAGE_READWRITE, FILE_MAP_READ, 65536, 65537, false, ERROR_INVALID_PARAMETER},
    {"no access asked", PAGE_READWRITE, 0, 0, 0, false, ERROR_INVALID_PARAMETER},
    {"write of read-only", PAGE_READONLY, FILE_MAP_WRITE, 0, 0, false, ERROR_ACCESS_DENIED},
    {"all access of read-only", PAGE_READONLY, FILE_MAP_ALL_ACCESS, 0, 0, false, ERROR_ACCESS_DENIED},
    {"read of read-only", PAGE_READONLY, FILE_MAP_READ, 0, 0, true, 0},
    {"copy of read-only", PAGE_READONLY, FILE_MAP_COPY, 0, 0, true, 0},
    {"write of copy-on-write", PAGE_WRITECOPY, FILE_MAP_WRITE, 0, 0, true, 0},
};

TEST_F(Mapping, MapViewOfFileConformance) {
  // One letter throughout, so the first byte of a view is the same whatever its offset.
  qtest::WriteHostFile(Host("\\My Documents\\v.bin"), std::string(131072, 'v'));
  for (const ViewRow& row : kViewRows) {
    SCOPED_TRACE(row.what);
    // Read-only and copy-on-write mappings get a handle that can only read. The last row thus
    // shows that writing to a copy-on-write view needs no write access to the file.
    HANDLE file = OpenFile("\\My Documents\\v.bin", row.protect == PAGE_READWRITE ? kRW : GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE map = CreateFileMappingW(file, nullptr, row.protect, 0, 0, nullptr);
    ASSERT_NE(map, nullptr);
    SetLastError(0);
    void* view = MapViewOfFile(map, row.access, 0, row.offset, row.bytes);
    EXPECT_EQ(view != nullptr, row.succeeds);
    if (!row.succeeds) { EXPECT_EQ(GetLastError(), row.error); }
    if (view) {
      EXPECT_EQ(static_cast<char*>(view)[0], 'v');
      EXPECT_TRUE(UnmapViewOfFile(view));
    }
    CloseHandle(map);
    CloseHandle(file);
  }
}

TEST_F(Mapping, UnmapAndFlushKnowOnlyTheirViews) {
  // Three pages, 12288 bytes, so the view has page boundaries inside it to test against.
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3 * 4096, nullptr);
  ASSERT_NE(map, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  SetLastError(0);
  EXPECT_FALSE(UnmapViewOfFile(view + 4096));  // inside a view but not its base
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  int local = 0;
  EXPECT_FALSE(FlushViewOfFile(&local, 4));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  // Offset 5000 lies in the second page, 904 bytes past its start.
  EXPECT_TRUE(FlushViewOfFile(view + 5000, 10));  // any address inside a view, not page aligned
  EXPECT_TRUE(FlushViewOfFile(view, 0));
  // The end is exclusive: offset 12288 is the first address that no longer belongs to the view.
  EXPECT_FALSE(FlushViewOfFile(view + 3 * 4096, 1));  // one past its end
  EXPECT_TRUE(UnmapViewOfFile(view));
  SetLastError(0);
  EXPECT_FALSE(UnmapViewOfFile(view));  // not twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(CloseHandle(map));
  // Both the view and the handle are gone by now, so the old handle value must be refused and not
  // reach a leftover object.
  EXPECT_EQ(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- Views and the file ----

TEST_F(Mapping, AViewAndTheFileSeeEachOthersWrites) {
  qtest::WriteHostFile(Host("\\My Documents\\p.bin"), std::string(8192, '.'));
  // Sharing is needed here because a second handle opens the same file for writing while this one
  // is still open.
  HANDLE file = OpenFile("\\My Documents\\p.bin", kRW, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(map, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);

  // WriteFile through a handle of its own reaches the view at once: both are the same page cache.
  HANDLE writer = OpenFile("\\My Documents\\p.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_EQ(SetFilePointer(writer, 5000, nullptr, FILE_BEGIN), 5000u);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(writer, "written", 7, &done, nullptr));
  // Read without a flush or a new view in between.
  EXPECT_EQ(std::string(view + 5000, 7), "written");
  CloseHandle(writer);

  // And the other way: what the view writes, ReadFile reads.
  memcpy(view + 10, "mapped", 6);
  ASSERT_TRUE(FlushViewOfFile(view, 0));
  char got[6] = {};
  // This handle has its own file position, which the other handle's seek and write did not move.
  ASSERT_EQ(SetFilePointer(file, 10, nullptr, FILE_BEGIN), 10u);
  ASSERT_TRUE(ReadFile(file, got, 6, &done, nullptr));
  EXPECT_EQ(std::string(got, 6), "mapped");

  // A copy-on-write view keeps its changes to itself.
  char* copy = static_cast<char*>(MapViewOfFile(map, FILE_MAP_COPY, 0, 0, 0));
  ASSERT_NE(copy, nullptr);
  copy[0] = 'C';
  EXPECT_EQ(view[0], '.');
  EXPECT_TRUE(UnmapViewOfFile(copy));
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(map);
  CloseHandle(file);
  // Ten dots and six letters make the 16 bytes. The leading dot also shows that the 'C' of the
  // private view never reached the file.
  EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\p.bin")).substr(0, 16), "..........mapped");
}

TEST_F(Mapping, TheObjectLivesWhileAViewRemains) {
  qtest::WriteHostFile(Host("\\My Documents\\l.bin"), std::string(4096, 'a'));
  HANDLE file = OpenFile("\\My Documents\\l.bin", kRW);
  HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, TEXT("LiveWhileViewed"));
  ASSERT_NE(map, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(CloseHandle(map));
  EXPECT_TRUE(CloseHandle(file));
  view[1] = 'b';  // the view still works after both handles are gone
  // ... and its name still names it.
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, TEXT("LiveWhileViewed"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  char* second = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[1], 'b');
  UnmapViewOfFile(second);
  // Closed before the first view is unmapped, so that view is the last thing holding the object
  // and its unmapping frees the name.
  CloseHandle(again);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\l.bin")).substr(0, 2), "ab");
  // With the last view gone the name is free: a new object, fresh zeros.
  HANDLE fresh = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, TEXT("LiveWhileViewed"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  char* zeros = static_cast<char*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(zeros, nullptr);
  // The old object had 'b' at this offset, so a zero proves that the memory is new.
  EXPECT_EQ(zeros[1], 0);
  UnmapViewOfFile(zeros);
  CloseHandle(fresh);
}

// ---- Names ----

TEST_F(Mapping, TwoHandlesOfOneNameShareTheBytes) {
  HANDLE first = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10000, TEXT("Shared Name"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The second asks for another size: it gets the existing object, with that object's size.
  HANDLE second = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 500, TEXT("Shared Name"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Two handles to one object, each of which has to be closed.
  EXPECT_NE(first, second);
  char* a = static_cast<char*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  char* b = static_cast<char*>(MapViewOfFile(second, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_TRUE(a && b);
  // Offset 9000 is far past the 500 bytes the second call asked for, so reading it through b works
  // only because that view spans the object's 10000.
  strcpy(a + 9000, "one object");
  EXPECT_STREQ(b + 9000, "one object");
  // Names differ by case: another object.
  HANDLE other = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 500, TEXT("shared name"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The handles go first and the views after, so here the last unmapping is what ends the shared
  // object.
  for (HANDLE h : {first, second, other}) CloseHandle(h);
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
  // Nothing of the name stays behind in the device once the object is gone.
  EXPECT_FALSE(qtest::HostFileExists(device.root() + "/.device/mappings/m_Shared%0020Name"));
}

// Runs fn in a child process of the same device and returns its exit status.
template <class Fn>
int InChild(Fn fn) {
  // The child starts as a copy of the test process. A failed EXPECT there would be recorded only
  // in the child's memory, so fn reports through its return value. Leaving by _exit skips exit
  // handlers and static destructors, which belong to the parent.
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  // 100 stands for a child that did not exit normally, such as one killed by a signal, and stays
  // apart from the small codes the callers return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(Mapping, ANamedMappingIsOneObjectForEveryProcess) {
  // More than one granule of 65536, so that the child can map the second one alone.
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 70000, TEXT("AcrossProcesses"));
  ASSERT_NE(map, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  strcpy(view + 66000, "from the parent");
  int status = InChild([] {
    // The 10 bytes asked for are ignored in favour of the object's 70000; otherwise the view at
    // offset 65536 could not be made.
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, TEXT("AcrossProcesses"));
    if (!h || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    char* v = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 65536, 0));
    // The child's view starts at 65536, so the parent's text at 66000 is 464 bytes into it. The
    // reply written at the view's start is 15 bytes long and does not touch that text.
    if (!v || strcmp(v + 66000 - 65536, "from the parent") != 0) return 2;
    strcpy(v, "from the child");
    UnmapViewOfFile(v);
    CloseHandle(h);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(view + 65536, "from the child");
  // The child's going did not end the object: a third process still finds it.
  EXPECT_EQ(InChild([] {
              // This child exits without closing its handle, so its hold has to end with the
              // process. The last check depends on that, as it expects the name to be free.
              HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 10, TEXT("AcrossProcesses"));
              return h && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
            }),
            0);
  UnmapViewOfFile(view);
  CloseHandle(map);
  // Now no process holds it: a child makes a new one.
  EXPECT_EQ(InChild([] {
              HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, TEXT("AcrossProcesses"));
              return h && GetLastError() == ERROR_SUCCESS ? 0 : 1;
            }),
            0);
}

TEST_F(Mapping, ANamedFileMappingIsSharedWithAnotherProcess) {
  qtest::WriteHostFile(Host("\\My Documents\\table.bin"), std::string(4096, 0));
  HANDLE file = CreateFileForMappingW(TEXT("\\My Documents\\table.bin"), kRW, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Grows the file from 4096 to 8192 bytes and takes over the file handle, which is why this test
  // never closes it.
  HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 8192, TEXT("TableAcross"));
  ASSERT_NE(map, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  int status = InChild([] {
    // The file itself is held without sharing; the name still reaches the object.
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, TEXT("TableAcross"));
    if (!h || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    char* v = static_cast<char*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
    if (!v) return 2;
    // Offset 8000 is in the part that the mapping added to the file, and the 6 bytes written end
    // before 8192.
    strcpy(v + 8000, "child");
    FlushViewOfFile(v, 0);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(view + 8000, "child");
  UnmapViewOfFile(view);
  CloseHandle(map);
  // Read after the view and the mapping are gone, so the child's text must have reached the file
  // itself.
  EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\table.bin")).substr(8000, 5), "child");
}

// ---- The file handle of CreateFileForMappingW ----

TEST_F(Mapping, TheMappingTakesOverItsFileAndGrowsByReopening) {
  const WCHAR* path = TEXT("\\My Documents\\oids.bin");
  std::string host = Host("\\My Documents\\oids.bin");
  DWORD size = 20000;
  for (int round = 0; round < 3; ++round, size += 20000) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Opened without sharing each time: the last round's mapping must have let go of the file.
    HANDLE file = CreateFileForMappingW(path, kRW, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD before = GetFileSize(file, nullptr);
    EXPECT_EQ(before, round == 0 ? 0u : size - 20000);
    HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, size, TEXT("GrowingTable"));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // the old object went with its last handle
    EXPECT_EQ(qtest::ReadHostFile(host).size(), size);
    // The handle is the mapping's now: the caller can no longer close it, and the file stays held.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    unsigned char* view = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    for (int r = 0; r < round; ++r) EXPECT_EQ(view[r * 20000], 'A' + r) << "kept from round " << r;
    for (DWORD i = before; i < size; ++i)
      if (view[i] != 0) {
        ADD_FAILURE() << "grown byte " << i << " is not zero";
        break;
      }
    view[round * 20000] = static_cast<unsigned char>('A' + round);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(map));
  }
  HANDLE plain = CreateFileW(path, kRW, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(plain, INVALID_HANDLE_VALUE);  // and the file is free again
  CloseHandle(plain);
  // What the name's last object left behind stands for no object: another process makes a new one,
  // of its own kind and size.
  EXPECT_EQ(InChild([] {
              HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, TEXT("GrowingTable"));
              if (!h || GetLastError() != ERROR_SUCCESS) return 1;
              char* v = static_cast<char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
              if (!v || v[0] != 0 || MapViewOfFile(h, FILE_MAP_READ, 0, 0, 200)) return 2;
              return 0;
            }),
            0);
}

// A growth the disk has no room for fails as a full disk and leaves the file as it was, whether it
// is written as zeros (a page or a few) or allocated (more).
TEST_F(Mapping, AGrowthOnAFullDiskFailsAndLeavesTheFile) {
  std::string card = qtest::MakeTempDir("qcard");
  if (mount("tmpfs", card.c_str(), "tmpfs", 0, "size=64k") != 0) {
    qtest::RemoveTree(card);
    GTEST_SKIP() << "mounting a small tmpfs is not permitted here (" << strerror(errno) << ")";
  }
  qtest::WriteHostFile(card + "/filler", std::string(40 * 1024, 'f'));
  std::u16string path = u"\\Host" + qrt::FromUtf8(card) + u"\\table.bin";
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  struct Row {
    DWORD size;
    const char* how;
  } rows[] = {{48 * 1024, "written as zeros"}, {1024 * 1024, "allocated"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.how);
    HANDLE file = CreateFileForMappingW(path.c_str(), kRW, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(0);
    HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, r.size, nullptr);
    DWORD error = GetLastError();
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(error, ERROR_DISK_FULL);
    if (map) CloseHandle(map);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u) << "the file keeps its size";
    CloseHandle(file);
  }
  umount(card.c_str());
  qtest::RemoveTree(card);
}

TEST_F(Mapping, AFailedMappingLeavesTheFileHandleWithItsOwner) {
  // CREATE_NEW leaves a file of 0 bytes, so the mapping below, which asks for the file's own size,
  // has to fail after the file was opened for it.
  HANDLE file = CreateFileForMappingW(TEXT("\\My Documents\\empty.bin"), kRW, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, TEXT("NeverMade")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_TRUE(CloseHandle(file));  // still the caller's to close
  // The name was not left taken.
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, TEXT("NeverMade"));
  ASSERT_NE(map, nullptr);
  // ERROR_ALREADY_EXISTS here would mean that the failed call had left an object under the name.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(map);
}

TEST_F(Mapping, SystemInfoDescribesTheDevice) {
  SYSTEM_INFO info;
  // Filled with a pattern first, so that a checked field GetSystemInfo does not write cannot pass
  // by holding a lucky zero.
  memset(&info, 0xCD, sizeof info);
  GetSystemInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM);
  EXPECT_EQ(info.dwPageSize, 4096u);
  // The same granule that the offsets in kViewRows are built on.
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  EXPECT_EQ(info.dwNumberOfProcessors, 1u);
  EXPECT_EQ(info.dwActiveProcessorMask, 1u);
  EXPECT_LT(info.lpMinimumApplicationAddress, info.lpMaximumApplicationAddress);
  GetSystemInfo(nullptr);  // no record, no fault
}

}  // namespace
