# Warnings and floating-point rules applied per target.
function(ct_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # Results must not depend on fused multiply-add being available.
  target_compile_options(${target} PRIVATE -ffp-contract=off)
endfunction()
