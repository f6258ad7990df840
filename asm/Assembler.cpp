/*
 * Turns rows of the instruction table into x86 code and links it into guest memory. An instruction
 * passes from its row through the builder into the code buffer, while a label goes to the buffer
 * directly; the first request for an address links what has been collected. Finalizing drops the
 * builder, after which further instructions are refused and labels ignored, but the linked code
 * stays. A text listing can be written to a file alongside.
 */
#include "asm/Assembler.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "asm/CodeBuffer.h"
#include "asm/EncodingBuilder.h"
#include "asm/InstructionSet.h"

namespace Asm {

const Operand Assembler::voidOperand(Operand::VOID);
std::unique_ptr<InstructionSet> Assembler::instructionSet_;
int Assembler::liveAssemblers_ = 0;
bool Assembler::listingEnabled_ = true;

// The instruction set is shared by the assemblers alive at one time: made with the first and
// released with the last.
Assembler::Assembler(Platform::Guest& guest) : guest_(guest)
{
    if (!instructionSet_) instructionSet_ = std::make_unique<InstructionSet>();
    ++liveAssemblers_;
    externals_ = std::make_unique<ExternalTable>();
    // The buffer keeps a plain pointer to the external table, so the table is made before it and
    // destroyed after it.
    code_ = std::make_unique<CodeBuffer>(externals_.get(), guest);
    builder_ = std::make_unique<EncodingBuilder>();
}

Assembler::~Assembler()
{
    code_.reset();
    externals_.reset();
    builder_.reset();
    if (--liveAssemblers_ == 0) instructionSet_.reset();
}

// Opens and closes the file for each piece of text, so the listing on disk is current after every
// call. If the file cannot be opened, the text is dropped and assembly goes on.
void Assembler::appendToListing(const std::string& text) const
{
    std::FILE* file = std::fopen(listingFile_.c_str(), "at");
    if (!file) return;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

Encoding* Assembler::x86(int row, const Operand& first, const Operand& second, const Operand& third)
{
    if (!code_ || !builder_ || !instructionSet_) throwInternalError();
    const Instruction* instruction = instructionSet_->instruction(row);
    if (!instruction) throwInternalError();
    if (hasListingFile_) listInstruction(*instruction, first, second, third);
    return builder_->build(*code_, instruction, first, second, third);
}

void Assembler::listInstruction(const Instruction& instruction, const Operand& first, const Operand& second,
                                const Operand& third) const
{
    std::string line = "\t";
    line += instruction.getMnemonic();
    if (!first.isVoid()) line += "\t" + first.string();
    if (!second.isVoid()) line += ",\t" + second.string();
    if (!third.isVoid()) line += ",\t" + third.string();
    line += "\n";
    appendToListing(line);
}

void Assembler::label(const char* name)
{
    if (!code_ || !builder_ || !name) return;
    if (hasListingFile_) appendToListing(std::string(name) + ":\n");
    // The record a reset builder makes for a label, made by the code buffer itself.
    code_->appendLabel(name);
}

std::uint32_t Assembler::callable(const char* name)
{
    if (!code_) return 0;
    return code_->callable(name ? name : (hasEntry_ ? entry_.c_str() : nullptr));
}

std::uint32_t Assembler::finalize(const char* entry)
{
    if (!code_) throw Error("Assembler could not be finalized (cannot re-finalize)");
    // Link while the external table still exists; a failure leaves the assembler as it was.
    const char* name = entry ? entry : (hasEntry_ ? entry_.c_str() : nullptr);
    // Links through callable, not the buffer's own finalize, which would discard the records that
    // getListing reads.
    const std::uint32_t address = code_->callable(name);
    externals_.reset();
    builder_.reset();
    listingFile_.clear();
    hasListingFile_ = false;
    if (entry) {
        entry_.clear();
        hasEntry_ = false;
    }
    return address;
}

// Gives up ownership of the guest block, so neither reset nor destruction releases it. Link first:
// before that the result is 0.
std::uint32_t Assembler::acquire()
{
    return code_ ? code_->acquire() : 0;
}

// Null until the code is linked. The pointer refers to text cached in the buffer, so clearListing
// and reset invalidate it.
const char* Assembler::getListing()
{
    return code_ ? code_->getListing() : nullptr;
}

void Assembler::clearListing()
{
    if (code_) code_->clearListing();
}

void Assembler::reset()
{
    if (code_) code_->reset();
}

int Assembler::instructionCount() const
{
    return code_ ? code_->instructionCount() : 0;
}

void Assembler::setListing(const char* fileName, const char* mode)
{
    if (!listingEnabled_) return;
    listingFile_.clear();
    hasListingFile_ = false;
    if (!fileName) return;
    // The name is kept even if the open below fails; later appends try the file again.
    listingFile_ = fileName;
    hasListingFile_ = true;
    std::FILE* file = std::fopen(fileName, mode ? mode : "wt");
    if (!file) return;
    const std::time_t now = std::time(nullptr);
    char stamp[64] = "";
    if (const std::tm* local = std::localtime(&now)) std::strftime(stamp, sizeof stamp, "%a %b %d %H:%M:%S %Y\n", local);
    std::fprintf(file, "\n;%s\n", stamp);
    std::fclose(file);
}

void Assembler::annotate(const char* format, ...)
{
    if (!hasListingFile_ || !format) return;
    char message[256];
    std::va_list args;
    va_start(args, format);
    formatV(message, sizeof message, format, args);
    va_end(args);
    appendToListing(std::string("; ") + message + "\n");
}

}  // namespace Asm
