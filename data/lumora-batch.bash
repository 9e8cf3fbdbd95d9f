# bash completion for lumora-batch

_lumora_batch() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --from | --to | --base)
            _filedir -d
            return
            ;;
        --output | -o | --files-from)
            _filedir
            return
            ;;
        --on-clash)
            COMPREPLY=($(compgen -W 'last fail keep-both' -- "$cur"))
            return
            ;;
        --shard)
            COMPREPLY=($(compgen -W '1/2 2/2 1/3 2/3 3/3 1/4 2/4 3/4 4/4' -- "$cur"))
            return
            ;;
        --method)
            COMPREPLY=($(compgen -W 'lumora gamma mixed local' -- "$cur"))
            return
            ;;
        --strength)
            COMPREPLY=($(compgen -W '25 50 75 100' -- "$cur"))
            return
            ;;
        --contrast-limit)
            COMPREPLY=($(compgen -W 'off 2 3 4' -- "$cur"))
            return
            ;;
        --tiles)
            COMPREPLY=($(compgen -W '4x4 8x8 16x16' -- "$cur"))
            return
            ;;
        --chroma)
            COMPREPLY=($(compgen -W 'auto 444 422 420' -- "$cur"))
            return
            ;;
        --depth)
            COMPREPLY=($(compgen -W 'auto 8 16' -- "$cur"))
            return
            ;;
        --output-range)
            COMPREPLY=($(compgen -W 'keep full 0:255' -- "$cur"))
            return
            ;;
        --gamma)
            COMPREPLY=($(compgen -W 'auto' -- "$cur"))
            return
            ;;
        --gamma-limits)
            COMPREPLY=($(compgen -W '0:255' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'jpg png gif tif bmp webp avif jxl' -- "$cur"))
            return
            ;;
        --quality)
            COMPREPLY=($(compgen -W '50 75 85 90 92 95 100' -- "$cur"))
            return
            ;;
        --jobs | -j | --threads-per-image)
            COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 1)")" -- "$cur"))
            return
            ;;
        --raw-develop)
            COMPREPLY=($(compgen -W 'fast full' -- "$cur"))
            return
            ;;
        --prefer)
            COMPREPLY=($(compgen -W 'raw rendered' -- "$cur"))
            return
            ;;
        --help | -h | --version | -V)
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--from --to --output -o --files-from --null -0 --base
            --shard --method --output-range --gamma --gamma-limits --format --quality
            --lossless --jobs -j --threads-per-image --recursive -r --keep-extension
            --on-clash --skip-existing --dry-run --json --quiet -q --verbose -v --timings
            --help -h --version -V
            --strength --contrast-limit --tiles --chroma --raw-develop --prefer
            --depth --dither' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Positional inputs: image files and folders.
    _filedir '@(jpg|jpeg|jpe|png|gif|tif|tiff|bmp|webp|heic|heif|avif|jxl|JPG|JPEG|JPE|PNG|GIF|TIF|TIFF|BMP|WEBP|HEIC|HEIF|AVIF|JXL|dng|cr2|cr3|crw|nef|nrw|arw|sr2|srf|raf|orf|rw2|pef|srw|3fr|iiq|erf|mef|mos|x3f|mrw|kdc|dcr|rwl|DNG|CR2|CR3|CRW|NEF|NRW|ARW|SR2|SRF|RAF|ORF|RW2|PEF|SRW|3FR|IIQ|ERF|MEF|MOS|X3F|MRW|KDC|DCR|RWL)'
} &&
    complete -F _lumora_batch lumora-batch
