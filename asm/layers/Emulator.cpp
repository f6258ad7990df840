/*
 * Keeps a block of guest memory per guest for the XMM register file, scratch cells, constants and
 * dump texts, and emits code that logs the eight XMM registers to a text file. The block is made
 * on first use and then stays put, so emitted instructions can use its addresses as absolute
 * operands. A dump has two stages: emitRegisterDump() writes the instructions, and when the guest
 * runs them they call host functions that act as fopen, fprintf and fclose. Those functions pass
 * integer results back through a cell in the block, and the guest knows a stream only by its
 * handle.
 */
#include "asm/layers/Emulator.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "asm/layers/Conversions.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "platform/Guest.h"

namespace Asm {

std::uint8_t Emulator::sseEmulation_ = 0;
const char* Emulator::dumpFileName_ = nullptr;

namespace {

constexpr const char* kEmulateName = "dumpEmulate.txt";
constexpr const char* kNativeName = "dumpNative.txt";
// The order is fixed by emitRegisterDump(): entry 0 is the fopen mode, entry r + 1 the line for
// register r, and entry 9 the empty line that ends a dump.
constexpr const char* kDumpTexts[10] = {
    "a",
    "xmm0: %f, %f, %f, %f\n", "xmm1: %f, %f, %f, %f\n", "xmm2: %f, %f, %f, %f\n", "xmm3: %f, %f, %f, %f\n",
    "xmm4: %f, %f, %f, %f\n", "xmm5: %f, %f, %f, %f\n", "xmm6: %f, %f, %f, %f\n", "xmm7: %f, %f, %f, %f\n",
    "\n",
};

// Addresses are guest addresses, and zero means not made yet: block() tests base and makeNatives()
// tests fopen.
struct Block {
    std::uint32_t base = 0;
    std::uint32_t texts[10] = {};
    std::uint32_t emulateName = 0;
    std::uint32_t nativeName = 0;
    std::uint32_t fopen = 0;
    std::uint32_t fprintf = 0;
    std::uint32_t fclose = 0;
};

// The blocks by guest serial: a guest made after another was freed may reuse its address but
// never its serial.
Block& block(Platform::Guest& guest)
{
    // A std::map never moves its elements, so a Block& stays valid while blocks for other guests
    // are added.
    static std::map<std::uint64_t, Block> blocks;
    Block& b = blocks[guest.serial()];
    // The base is stored last, after all the filling, so a throw on the way leaves it zero and the
    // next call starts again.
    if (b.base != 0) return b;
    const std::uint32_t base = guest.allocate(EmulatorStorage::kSize, 16);
    if (base == 0) throw Error("No guest memory for the emulator's storage");
    std::uint8_t* host = guest.host(base, EmulatorStorage::kSize);
    std::memset(host, 0, EmulatorStorage::kSize);
    std::uint32_t at = EmulatorStorage::kTexts;
    // Copies a text with its terminator and moves on by that length: "a" takes 2 bytes, so the
    // first register line starts at kTexts + 2 and, being 22 bytes long, the second at kTexts +
    // 24. All twelve texts need 211 bytes, which kSize must leave room for after kTexts.
    auto place = [&](const char* text) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text)) + 1;
        std::memcpy(host + at, text, n);
        const std::uint32_t address = base + at;
        at += n;
        return address;
    };
    for (int i = 0; i < 10; ++i) {
        b.texts[i] = place(kDumpTexts[i]);
        // The address also goes into a table in guest memory, from which the emitted code loads
        // it.
        guest.writeU32(base + EmulatorStorage::kDumpTexts + 4 * static_cast<std::uint32_t>(i), b.texts[i]);
    }
    // The bit pattern of 1.0f.
    guest.writeU32(base + EmulatorStorage::kOne, 0x3F800000u);
    guest.writeU32(base + EmulatorStorage::kOnes, 0xFFFFFFFFu);
    b.emulateName = place(kEmulateName);
    b.nativeName = place(kNativeName);
    b.base = base;
    return b;
}

// Streams the guest opened through the file natives, by handle.
std::map<std::uint32_t, std::unique_ptr<FileSys::File>>& openFiles()
{
    // One table serves all guests, so handles have to be unique across them.
    static std::map<std::uint32_t, std::unique_ptr<FileSys::File>> files;
    return files;
}

// Reads byte by byte, so a text may end right before unreadable memory. The limit includes the
// terminator: 4095 characters pass, while 4096 without a zero fail. On failure the output may hold
// part of the text.
bool readGuestText(Platform::Guest& guest, std::uint32_t address, std::string& out)
{
    out.clear();
    for (std::uint32_t i = 0; i < 4096; ++i) {
        char c = 0;
        if (!guest.read(address + i, &c, 1)) return false;
        if (c == 0) return true;
        out += c;
    }
    return false;
}

// The host functions return a float, so an integer such as a handle travels through this cell,
// which the emitted code reads after the call.
void setNativeResult(Platform::Guest& guest, std::uint32_t value)
{
    guest.writeU32(block(guest).base + EmulatorStorage::kNativeResult, value);
}

// Counts the handle and the format too, leaving 14 words for values. A register line uses 8 of
// them, four doubles of two words; the words beyond what the caller pushed are whatever lies
// higher on the stack.
constexpr int kFprintfWords = 16;

// printf-style formatting of a guest format text over argument words taken from the guest
// stack. Each conversion takes the words its type needs; one that would run past the words
// there are fails the whole call.
bool formatFromGuest(Platform::Guest& guest, const std::string& format, const std::uint32_t* words, int count,
                     std::string& out)
{
    int next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // Skips flags, width, precision and length to reach the conversion letter. A '*' width is
        // not skipped, so it ends up as the letter and fails in the default case.
        std::size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0", format[j])) ++j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (j < format.size() && format[j] == '.') {
            ++j;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        }
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h')) ++j;
        if (j >= format.size()) return false;
        const char conversion = format[j];
        // Length letters are dropped because each integer argument is one 32-bit word, whatever
        // size the host gives long: "%08lx" is formatted as "%08x".
        std::string conversionText = format.substr(i, j - i);
        while (!conversionText.empty() && (conversionText.back() == 'l' || conversionText.back() == 'h')) conversionText.pop_back();
        conversionText += conversion;
        // snprintf cuts each formatted piece at 511 characters, so a longer %s text is shortened
        // rather than overrunning the buffer.
        char piece[512];
        switch (conversion) {
        case '%': out += '%'; break;
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'c': {
            if (next + 1 > count) return false;
            const std::uint32_t w = words[next++];
            if (conversion == 'd' || conversion == 'i') std::snprintf(piece, sizeof piece, conversionText.c_str(), static_cast<int>(w));
            else std::snprintf(piece, sizeof piece, conversionText.c_str(), static_cast<unsigned>(w));
            out += piece;
            break;
        }
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
            // A double spans two words, the low one first: 0x00000000 then 0x3FF00000 joins to
            // 0x3FF0000000000000, which is 1.0.
            if (next + 2 > count) return false;
            const std::uint64_t bits = words[next] | (static_cast<std::uint64_t>(words[next + 1]) << 32);
            next += 2;
            double value;
            std::memcpy(&value, &bits, 8);
            std::snprintf(piece, sizeof piece, conversionText.c_str(), value);
            out += piece;
            break;
        }
        case 's': {
            if (next + 1 > count) return false;
            std::string text;
            // The word is a guest address, so the text is copied to the host before formatting.
            if (!readGuestText(guest, words[next++], text)) return false;
            std::snprintf(piece, sizeof piece, conversionText.c_str(), text.c_str());
            out += piece;
            break;
        }
        default: return false;
        }
        // The loop's own increment then steps past the conversion letter.
        i = j;
    }
    return true;
}

std::uint32_t makeNatives(Platform::Guest& guest, Block& b)
{
    // Once fopen has an address, later calls return here, so repeated dumps add no further
    // natives.
    if (b.fopen != 0) return b.fopen;
    b.fopen = guest.addNative(
        [](Platform::Guest& g, const std::uint32_t* args) {
            std::string name, mode;
            // Failure is stored first, so each early return below already reports a zero handle.
            setNativeResult(g, 0);
            if (!readGuestText(g, args[0], name) || !readGuestText(g, args[1], mode) || mode.empty()) return 0.0f;
            // Only the first letter counts, and anything other than 'a' or 'w' opens for reading.
            const int fileMode = mode[0] == 'a' ? FileSys::File::kAppend
                                 : mode[0] == 'w' ? FileSys::File::kWrite
                                                  : FileSys::File::kRead;
            auto file = std::make_unique<FileSys::File>();
            if (!file->Open(name.c_str(), fileMode, false)) {
                Console::Printf("Register dump: cannot open %s\n", name.c_str());
                return 0.0f;
            }
            // Counting starts at 1, which keeps 0 free to mean failure; the emitted code tests for
            // exactly that.
            static std::uint32_t nextHandle = 0;
            const std::uint32_t handle = ++nextHandle;
            openFiles()[handle] = std::move(file);
            setNativeResult(g, handle);
            return 0.0f;
        },
        2, false);
    b.fprintf = guest.addNative(
        [](Platform::Guest& g, const std::uint32_t* args) {
            setNativeResult(g, 0);
            auto it = openFiles().find(args[0]);
            std::string format, text;
            if (it == openFiles().end() || !readGuestText(g, args[1], format)) return 0.0f;
            if (!formatFromGuest(g, format, args + 2, kFprintfWords - 2, text)) {
                Console::Printf("Register dump: cannot format \"%s\"\n", format.c_str());
                return 0.0f;
            }
            it->second->Write(text.data(), static_cast<std::uint32_t>(text.size()));
            // Three outcomes: the number of bytes for a write without error, 0xFFFFFFFF for a
            // stream error, and the 0 stored above for an unknown handle or a format that could
            // not be read or expanded.
            setNativeResult(g, it->second->HadError() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(text.size()));
            return 0.0f;
        },
        kFprintfWords, false);
    b.fclose = guest.addNative(
        [](Platform::Guest& g, const std::uint32_t* args) {
            // A dump that could not be written whole leaves the file it would replace as it was.
            auto it = openFiles().find(args[0]);
            const bool closed = it != openFiles().end() && it->second->Close();
            // The handle is dropped even when closing failed, so it cannot be used again.
            if (it != openFiles().end()) openFiles().erase(it);
            setNativeResult(g, closed ? 0 : 0xFFFFFFFFu);
            return 0.0f;
        },
        1, false);
    if (b.fopen == 0 || b.fprintf == 0 || b.fclose == 0) throw Error("No guest stub left for the register dump");
    return b.fopen;
}

}  // namespace

std::uint32_t EmulatorStorage::base(Platform::Guest& guest) { return block(guest).base; }
std::uint8_t* EmulatorStorage::host(Platform::Guest& guest) { return guest.host(base(guest), kSize); }
std::uint32_t EmulatorStorage::fopenNative(Platform::Guest& guest) { return makeNatives(guest, block(guest)); }
std::uint32_t EmulatorStorage::fprintfNative(Platform::Guest& guest)
{
    // makeNatives() returns the fopen address, so this one is read from the block afterwards.
    makeNatives(guest, block(guest));
    return block(guest).fprintf;
}
std::uint32_t EmulatorStorage::fcloseNative(Platform::Guest& guest)
{
    makeNatives(guest, block(guest));
    return block(guest).fclose;
}
std::uint32_t EmulatorStorage::emulateFileName(Platform::Guest& guest) { return block(guest).emulateName; }
std::uint32_t EmulatorStorage::nativeFileName(Platform::Guest& guest) { return block(guest).nativeName; }

// Both indexes wrap through masks instead of being checked: register 9 means register 1. Register
// 2, lane 3 lies 16 * 2 + 4 * 3 = 44 bytes into the file.
std::uint32_t Emulator::xmmFile(int r, int k) const
{
    return storage(EmulatorStorage::kXmmFile + 16 * static_cast<std::uint32_t>(r & 7) +
                   4 * static_cast<std::uint32_t>(k & 3));
}

MEM32 Emulator::lane(int r, int k) const { return dword_ptr[absolute(xmmFile(r, k))]; }

// Laid out like the register file but in a separate area, so storing a snapshot does not overwrite
// the emulated registers.
std::uint32_t Emulator::dumpCells(int r, int k) const
{
    return storage(EmulatorStorage::kDumpCells + 16 * static_cast<std::uint32_t>(r & 7) +
                   4 * static_cast<std::uint32_t>(k & 3));
}

namespace {
// Scratch indexes run from 0 to 7. A bad one throws here, because masking it would quietly share
// another user's cell.
void checkScratch(int i)
{
    if (i < 0 || i > 7) throw Error("Internal error in '%s'", kSignatureUnavailable);
}
}  // namespace

std::uint32_t Emulator::scratch32(int i) const
{
    checkScratch(i);
    return storage(EmulatorStorage::kScratch32 + 4 * static_cast<std::uint32_t>(i));
}

std::uint32_t Emulator::scratch16(int i) const
{
    checkScratch(i);
    return storage(EmulatorStorage::kScratch16 + 2 * static_cast<std::uint32_t>(i));
}

std::uint32_t Emulator::scratch8(int i) const
{
    checkScratch(i);
    return storage(EmulatorStorage::kScratch8 + static_cast<std::uint32_t>(i));
}

// The cell's address is the key under which the allocator knows the value, so the same index
// refers to the same cell each time.
REG32 Emulator::scratchReg32(int i) { return allocate32(absolute(scratch32(i)), true, 0); }
REG16 Emulator::scratchReg16(int i) { return allocate16(absolute(scratch16(i)), true); }
REG8 Emulator::scratchReg8(int i) { return allocate8(absolute(scratch8(i)), true); }

void Emulator::emitRegisterDump()
{
    // Values pending in registers go to memory first: the routine's PUSHAD/POPAD keep the
    // registers, but every binding must be settled before the straight-line code below.
    spillAll();
    Block& b = block(guest());
    makeNatives(guest(), b);
    // PUSHAD does not save the flags, and the code below changes them, so a dump must not be
    // placed between a comparison and the jump that depends on it.
    pushad();
    // MMX registers share the x87 register stack; without EMMS the FLD instructions below could
    // find it marked full.
    emms();
    for (int r = 0; r < 8; ++r) movups(xmmword_ptr[absolute(dumpCells(r))], XMMREG(r));
    // Settles any bindings made by the eight stores, since the code from here on names fixed
    // registers without asking the allocator.
    spillAll();

    // Decided while the code is written: changing the setting later does not redirect a dump
    // already emitted.
    const bool emulated = sseEmulation();
    dumpFileName_ = emulated ? kEmulateName : kNativeName;
    const std::uint32_t name = emulated ? b.emulateName : b.nativeName;
    // The handle is kept in memory because the registers are reloaded for each call.
    const MEM32 fileCell = dword_ptr[absolute(b.base + EmulatorStorage::kDumpFile)];
    const MEM32 resultCell = dword_ptr[absolute(b.base + EmulatorStorage::kNativeResult)];
    auto textCell = [&](int i) {
        return dword_ptr[absolute(b.base + EmulatorStorage::kDumpTexts + 4 * static_cast<std::uint32_t>(i))];
    };

    // Each emitted dump needs its own label name, so the counter makes the first
    // "vq.registerDump.skip.1" and the next ".2".
    static int dumps = 0;
    const std::string skip = "vq.registerDump.skip." + std::to_string(++dumps);

    // Arguments are pushed last to first, the mode and then the name, and the caller removes them
    // afterwards: two words, 8 bytes.
    mov(REG32(0), textCell(0));
    push(REG32(0));
    mov(REG32(1), static_cast<int>(name));
    push(REG32(1));
    call(static_cast<int>(b.fopen));
    add(REG32(4), 8);
    mov(REG32(0), resultCell);
    Assembler::mov(fileCell, REG32(0));
    // A zero handle jumps straight to the label before POPAD. The fopen arguments are already off
    // the stack there, so both paths arrive with the same stack pointer.
    test(REG32(0), REG32(0));
    jz(REF(skip.c_str()));

    for (int r = 0; r < 8; ++r) {
        // Lane 3 is pushed first so that lane 0 ends up nearest the format and is printed first.
        // FLD and FSTP widen each float to the 8-byte double that %f takes.
        for (int j = 3; j >= 0; --j) {
            fld(dword_ptr[absolute(dumpCells(r, j))]);
            sub(REG32(4), 8);
            fstp(qword_ptr[REG32(4)]);
        }
        mov(REG32(0), textCell(r + 1));
        push(REG32(0));
        mov(REG32(1), fileCell);
        push(REG32(1));
        call(static_cast<int>(b.fprintf));
        // Four doubles, the format and the handle: 32 + 4 + 4 = 40 bytes.
        add(REG32(4), 40);
    }
    mov(REG32(0), textCell(9));
    push(REG32(0));
    mov(REG32(1), fileCell);
    push(REG32(1));
    call(static_cast<int>(b.fprintf));
    add(REG32(4), 8);

    mov(REG32(0), fileCell);
    push(REG32(0));
    call(static_cast<int>(b.fclose));
    // The stack must be level again here, because POPAD restores the registers from whatever the
    // stack pointer addresses.
    add(REG32(4), 4);
    label(skip.c_str());
    popad();
}

}  // namespace Asm
