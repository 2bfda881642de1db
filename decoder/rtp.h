// RTP packet files: the parameter-set packet read at start-up and the
// parameter sets, the slice reader with its loss detection, and the element
// reader and end-of-slice test of UVLC RTP slices.
#pragma once

#include <cstdio>
#include <memory>

#include "common/rtp_packet.h"
#include "decoder/global.h"

namespace dec {

inline constexpr int kParameterSetCount = 10;
// ReadRTPSlicePackets' result at the end (or a damaged record) of the file.
inline constexpr int kRtpEndOfFile = -4711;

struct ParameterSet {
  int IsValid = 0;
  int UseMultpred = 0;
  int MaxPicID = 0;
  int BufCycle = 0;
  int PixAspectRatioX = 0;
  int PixAspectRatioY = 0;
  int DisplayWindowOffsetTop = 0;
  int DisplayWindowOffsetBottom = 0;
  int DisplayWindowOffsetRight = 0;
  int DisplayWindowOffsetLeft = 0;
  int XSizeMB = 0;
  int YSizeMB = 0;
  int EntropyCoding = 0;        // 0 UVLC, 1 CABAC
  int MotionResolution = 0;     // 0 quarter-pel, 1 eighth-pel
  int PartitioningType = 0;     // 0 one partition, 1 three
  int IntraPredictionType = 0;  // 0 unconstrained, 1 constrained intra prediction
  int HRCParameters = 0;
};

// The RTP slice header; both quantisers as quantisers (31 minus the code).
struct RTPSliceHeader {
  int ParameterSetId = 0;
  int PictureID = 0;
  int SliceType = 0;  // 0 P, 1 B, 2 SP, 3 I
  int FirstMBInSliceX = 0;
  int FirstMBinSlinceY = 0;
  int InitialQP = 0;
  int SPInitialQP = 0;
  int SliceID = 0;
  int LastMBInSlice = 0;  // 0 when absent
};

// The RTP reader's state, which lives for the whole run: the parameter sets,
// the packet sequence numbers and the loss bookkeeping.
struct RtpReaderState {
  ParameterSet parameter_sets[kParameterSetCount];
  int active_parameter_set = -1;
  int sequence_frame_skip = 0;  // the sequence-level FrameSkip line
  int rtp_last_seq = 0;         // sequence number of the last packet taken
  PictureType first_slice_pic_type = kPicP;  // of the slice that began the current picture
  int last_ref_picture_id = -1;  // PictureID of the last I, P or SP picture begun, received or lost; -1 before the first
  bool loss_pending = false;    // packets are missing before the next slice that is taken
  bool unplaced_gap = false;    // a gap in the sequence numbers that no lost span has accounted for yet
  bool at_end = false;          // the file has ended (or holds a damaged record)
  // The packets of the slice reader and of its look-ahead.
  std::unique_ptr<h26l::RTPpacket> packet;
  std::unique_ptr<h26l::RTPpacket> lookahead_packet;

  // A new run: no parameter sets, nothing read (the packet buffers stay).
  void reset();
};
extern RtpReaderState rtp_reader;

// Start-up: reads the first packet, which must be a parameter-set packet,
// and activates parameter set 0.
void RTPSequenceHeader(ImageState* img, InputSettings* inp, std::FILE* file);

// Parses parameter-set text into the parameter sets: 0, or -1 .. -5 after a
// message (what was stored so far stays).
int RTPInterpretParameterSetPacket(const byte* text, int length);

// Makes set n the active one and applies it to the settings; false (after a
// message) when its picture size or BufCycle is out of range or differs from
// the picture buffers already allocated.
bool RTPActivateParameterSet(int n, ImageState* img, InputSettings* inp);

// The slice reader of RTP files: kEndOfStream, kNewPicture or kSamePicture.
int readSlice_RTP(ImageState* img, InputSettings* inp);

// Reads the packets of the next slice, received or lost: 1, or
// kRtpEndOfFile at the end of the file.
int ReadRTPSlicePackets(ImageState* img, InputSettings* inp, std::FILE* file);

int ReadElementRTP(SyntaxElement* se, ImageState* img, InputSettings* inp, DataPartition* partition);
int RTPSliceDataEnded(ImageState* img, InputSettings* inp);

// The picture id and slice id before the data of partition B and C packets:
// the bytes they take, or -1 when the payload ends inside them.
int InterpretPartitionHeader(const byte* bytes, int length, RTPSliceHeader* header);

}  // namespace dec
