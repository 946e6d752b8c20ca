/* A byte array with no elements, so its sizeof is 0. */
static const unsigned char empty_dat[0]={};
