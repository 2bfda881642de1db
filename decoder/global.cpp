#include "decoder/global.h"

namespace dec {

std::vector<int> last_P_no;
Array2D<byte> recon_luma;
Array3D<byte> recon_chroma;
Array3D<byte> ref_luma;
std::vector<Array3D<byte>> mcef;
Array2D<byte> held_luma;
Array3D<byte> held_chroma;
Array2D<int> ref_index_map;
Array2D<byte> snr_ref_luma;
Array3D<byte> snr_ref_chroma;

h26l::FilePtr bitstream_fp;
h26l::FilePtr output_fp;
h26l::FilePtr reference_fp;
h26l::FilePtr trace_fp;
int b_picture_count = 0;
std::int64_t total_time_ms = 0;
int prev_p_tr = 0;
int ref_frame_number = 0;
std::int64_t mv_sum_per_mb = 0;
int (*slice_data_ended)(ImageState* img, InputSettings* inp) = nullptr;

bool picture_buffers_allocated = false;
int completed_pictures = 0;
bool picture_held = false;
bool ref_pic_id_changed = false;

}  // namespace dec
