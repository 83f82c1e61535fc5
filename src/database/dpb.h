// BuildDpb: the connection parameter block shared by create and attach.
#ifndef VOREL_DPB_H
#define VOREL_DPB_H

namespace vorel {

// Room for the whole block: 7 bytes of settings, then tag, length and key.
constexpr int kDpbSize = 16;

// Writes the block into block (kDpbSize bytes): 90 page buffers, forced
// writes off and, when key holds exactly 7 characters, the encryption key.
// An empty or null key leaves the key item out; forceWriteItem false leaves
// the forced writes item out (the database keeps its own setting). Returns
// the block length.
short BuildDpb(char* block, const char* key, bool forceWriteItem = true);

}  // namespace vorel

#endif  // VOREL_DPB_H
